/*
 * Writes a finished GeocodeReport as one JSON value. geocode_report_to_json calls one builder per
 * record type, and these share the small put helpers, which decide whether a member appears at
 * all. Enumerators become text through constant name tables indexed by their numeric value.
 * Nothing is checked or computed here: the records are only read, and no state is kept between
 * calls.
 */
#include "geocode/report.hpp"

#include <array>
#include <cmath>

namespace orv::geocode {

namespace {

// The enumerator's number is the index, so each table must list its names in the order of its
// enum. A number past the end gives an empty view instead of a read outside the array.
template <class E, size_t N>
std::string_view name_of(E value, const std::array<std::string_view, N>& names) {
  auto code = static_cast<size_t>(value);
  return code < N ? names[code] : std::string_view{};
}

constexpr std::array<std::string_view, 3> kSensorKinds = {"microphone", "image_sensor", "device_clock"};
constexpr std::array<std::string_view, 2> kChannelKinds = {"audio", "image"};
constexpr std::array<std::string_view, 3> kShutterKinds = {"global", "rolling", "unknown"};
// An enumerator added at the end needs its name here and a larger array size. If only the size
// grows, the new entry is an empty string and still compiles.
constexpr std::array<std::string_view, 10> kSignatureKinds = {
    "tonal_doppler",  "enf_hum",         "enf_flicker",   "shadow_azimuth", "shadow_length",
    "sky_brightness", "scheduled_event", "precipitation", "wind_noise",     "star_position"};
constexpr std::array<std::string_view, 6> kNodeQuantities = {"first_frame", "clock_offset", "east",
                                                             "north",       "up",           "ut1_minus_utc"};
constexpr std::array<std::string_view, 8> kSolutionOutcomes = {
    "band",       "excluded",       "precondition_unmet", "no_signal",
    "unmeasured", "channel_absent", "below_resolution",   "dataset_gap"};
constexpr std::array<std::string_view, 3> kClaimStatuses = {"consistent", "contradicted", "undecided"};

using core::Json;

// Not finite numbers become null: the writer would do so too, but the value
// itself is the report, and readers of it must see null.
using core::number_or_null;

// Copies the characters, so the JSON value owns its text and does not point into a name table.
Json text(std::string_view s) { return Json(std::string(s)); }

// An absent value writes no key at all, which readers can tell apart from a key holding null.
void put(Json& o, const char* key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}
// Two different cases: an absent number leaves the key out, while a present NaN or infinity writes
// the key with null.
void put(Json& o, const char* key, const std::optional<double>& v) {
  if (v) o[key] = number_or_null(*v);
}
// A separate overload, so that a depth is written from its integer and does not pass through
// double.
void put(Json& o, const char* key, const std::optional<uint32_t>& v) {
  if (v) o[key] = *v;
}
// The record model's one writer of a basis member.
void put_basis(Json& o, const std::optional<Basis>& v) {
  if (v) core::write_basis(o, *v);
}
// With keep_empty an empty list is written as [], otherwise its key is left out. The array keeps
// the order of the list.
void put_texts(Json& o, const char* key, const std::vector<std::string>& list, bool keep_empty = false) {
  if (list.empty() && !keep_empty) return;
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  o[key] = std::move(a);
}

// The same rule as put_texts for lists of records: `each` turns one item into its JSON value and
// runs once per item, in list order.
template <class T, class F>
void put_list(Json& o, const char* key, const std::vector<T>& list, F&& each, bool keep_empty = false) {
  if (list.empty() && !keep_empty) return;
  Json a = Json::array();
  for (const auto& item : list) a.push_back(each(item));
  o[key] = std::move(a);
}

// Both keys are present in every band. One with lower 3 and an infinite upper bound is written as
// lower 3, upper null.
Json band_json(const BandInterval& b) {
  return Json{{"lower", number_or_null(b.lower)}, {"upper", number_or_null(b.upper)}};
}

void put(Json& o, const char* key, const std::optional<BandInterval>& v) {
  if (v) o[key] = band_json(*v);
}

// The texts go out exactly as stored, with no parsing and no check that start comes before end.
Json window_json(const TimeWindow& w) { return Json{{"end", w.end}, {"start", w.start}}; }

void put(Json& o, const char* key, const std::optional<TimeWindow>& v) {
  if (v) o[key] = window_json(*v);
}

Json place_json(const ClaimPlace& p) { return Json{{"geometry", p.geometry}, {"radius_m", number_or_null(p.radius_m)}}; }

Json sensor_json(const RecordingSensor& s) {
  return Json{{"id", s.id}, {"sensor_kind", text(sensor_kind_name(s.sensor_kind))}};
}

// Only id, channel_kind and depends_on are certain to appear. The others depend on what was set,
// whatever the kind of channel.
Json channel_json(const RecordingChannel& c) {
  Json o = Json::object();
  o["id"] = c.id;
  o["channel_kind"] = text(channel_kind_name(c.channel_kind));
  put(o, "rate_hz", c.rate_hz);
  // The put overloads do not cover enums, so the optional is tested here before it is
  // dereferenced.
  if (c.shutter) o["shutter"] = text(shutter_kind_name(*c.shutter));
  put(o, "line_period_s", c.line_period_s);
  put(o, "resolution", c.resolution);
  put_texts(o, "depends_on", c.depends_on, true);
  return o;
}

// duration_s is not optional, so its key is present even when the number is not finite and the
// value is null.
Json recording_json(const ReportRecording& r) {
  Json o = Json::object();
  o["id"] = r.id;
  put(o, "media_type", r.media_type);
  put(o, "sha256", r.sha256);
  o["duration_s"] = number_or_null(r.duration_s);
  put(o, "container_start", r.container_start);
  put_list(o, "sensors", r.sensors, sensor_json, true);
  put_list(o, "channels", r.channels, channel_json, true);
  return o;
}

// The four plain strings are written even when empty, whereas chain and also_from vanish when they
// hold nothing.
Json imprint_json(const ReportImprint& i) {
  Json o = Json::object();
  o["imprint_signature"] = i.imprint_signature;
  o["imprint_system"] = i.imprint_system;
  o["imprint_outcome"] = i.imprint_outcome;
  o["reading"] = i.reading;
  put_texts(o, "chain", i.chain);
  put(o, "detail", i.detail);
  put_texts(o, "also_from", i.also_from);
  return o;
}

Json claim_json(const ReportClaim& c) {
  Json o = Json::object();
  o["place"] = place_json(c.place);
  o["window"] = window_json(c.window);
  put(o, "claimed_by", c.claimed_by);
  return o;
}

Json coverage_json(const CoverageEntry& c) {
  Json o = Json::object();
  o["id"] = c.id;
  put(o, "title", c.title);
  put(o, "spatial", c.spatial);
  put(o, "temporal", c.temporal);
  // Enumerators have no JSON form of their own here, so the lambda turns each into its name before
  // it joins the array.
  put_list(o, "provides", c.provides, [](EmitterKind k) { return text(emitter_kind_name(k)); });
  put(o, "access_rights", c.access_rights);
  put(o, "license_iri", c.license_iri);
  return o;
}

Json emitter_json(const Emitter& e) {
  Json o = Json::object();
  o["id"] = e.id;
  o["type"] = e.type;
  put_texts(o, "recorded_by", e.recorded_by);
  put(o, "area", e.area);
  put(o, "nominal_hz", e.nominal_hz);
  put(o, "frequency_series", e.frequency_series);
  put(o, "ephemeris", e.ephemeris);
  return o;
}

Json signature_json(const Signature& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["signature_kind"] = text(signature_kind_name(s.signature_kind));
  o["of_emitter"] = s.of_emitter;
  o["on_channel_kind"] = text(channel_kind_name(s.on_channel_kind));
  put(o, "precondition", s.precondition);
  put_list(o, "informs", s.informs, [](NodeQuantity q) { return text(node_quantity_name(q)); });
  return o;
}

// A parameter for which only the name was set becomes an object with that single key.
Json parameter_json(const SystemParameter& p) {
  Json o = Json::object();
  o["name"] = p.name;
  put(o, "band", p.band);
  put(o, "unit", p.unit);
  put_basis(o, p.basis);
  return o;
}

Json system_json(const CheckSystem& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["name"] = s.name;
  o["reads_signature"] = s.reads_signature;
  put_texts(o, "reads_channels", s.reads_channels);
  put_texts(o, "uses_datasets", s.uses_datasets);
  put_list(o, "parameters", s.parameters, parameter_json);
  o["target_quantity"] = text(node_quantity_name(s.target_quantity));
  return o;
}

// value and carried are written independently, so a node can show both, one or neither. The status
// name comes from the engine, which owns that enum.
Json node_json(const Node& n) {
  Json o = Json::object();
  o["id"] = n.id;
  o["quantity"] = text(node_quantity_name(n.quantity));
  put(o, "unit", n.unit);
  o["status"] = text(engine::node_status_name(n.status));
  put(o, "value", n.value);
  put(o, "carried", n.carried);
  put(o, "depth", n.depth);
  put_basis(o, n.basis);
  return o;
}

// The outcome does not control which members follow: band, margin and the rest are written
// whenever they are set, so the code that fills the record must keep them consistent.
Json solution_json(const Solution& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["system"] = s.system;
  o["node"] = s.node;
  o["outcome"] = text(solution_outcome_name(s.outcome));
  put(o, "band", s.band);
  put(o, "searched", s.searched);
  if (s.role) o["role"] = text(engine::solution_role_name(*s.role));
  put(o, "margin", s.margin);
  put(o, "detail", s.detail);
  put_texts(o, "read_sensors", s.read_sensors);
  put(o, "depth", s.depth);
  put_basis(o, s.basis);
  // Readers must take a missing key as false.
  if (s.model_based) o["model_based"] = true;
  return o;
}

// claim_status is the one certain key. An undecided verdict with nothing located is an object with
// that key alone.
Json verdict_json(const Verdict& v) {
  Json o = Json::object();
  o["claim_status"] = text(claim_status_name(v.claim_status));
  // place_json takes a plain ClaimPlace and put has no overload for an optional one, hence the
  // test.
  if (v.located_place) o["located_place"] = place_json(*v.located_place);
  put(o, "located_window", v.located_window);
  put_texts(o, "contradicting_nodes", v.contradicting_nodes);
  put_texts(o, "excluding_solutions", v.excluding_solutions);
  put(o, "e_value", v.e_value);
  return o;
}

}  // namespace

// The name tables are private to this file, so other code reaches them through these seven
// functions. The builders above can call them early because report.hpp declares them.
std::string_view sensor_kind_name(SensorKind kind) { return name_of(kind, kSensorKinds); }
std::string_view channel_kind_name(ChannelKind kind) { return name_of(kind, kChannelKinds); }
std::string_view shutter_kind_name(ShutterKind kind) { return name_of(kind, kShutterKinds); }
std::string_view signature_kind_name(SignatureKind kind) { return name_of(kind, kSignatureKinds); }
std::string_view node_quantity_name(NodeQuantity quantity) { return name_of(quantity, kNodeQuantities); }
std::string_view solution_outcome_name(SolutionOutcome outcome) { return name_of(outcome, kSolutionOutcomes); }
std::string_view claim_status_name(ClaimStatus status) { return name_of(status, kClaimStatuses); }

// id, received_at, recording, claim and verdict are written every time, and the seven lists only
// when they hold something. A default-constructed report therefore gives an object with exactly
// those five keys.
core::Json geocode_report_to_json(const GeocodeReport& report) {
  Json o = Json::object();
  o["id"] = report.id;
  o["received_at"] = report.received_at;
  o["recording"] = recording_json(report.recording);
  put_list(o, "imprints", report.imprints, imprint_json);
  o["claim"] = claim_json(report.claim);
  put_list(o, "coverage", report.coverage, coverage_json);
  put_list(o, "emitters", report.emitters, emitter_json);
  put_list(o, "signatures", report.signatures, signature_json);
  put_list(o, "systems", report.systems, system_json);
  put_list(o, "nodes", report.nodes, node_json);
  put_list(o, "solutions", report.solutions, solution_json);
  o["verdict"] = verdict_json(report.verdict);
  return o;
}

}  // namespace orv::geocode
