/*
 * Tests a claimed place and time against the workspace's catalogues and turns the result into slot
 * values. A run takes the latest supplied claim texts, parses them, loads the catalogues, keeps
 * the datasets that cover the claim and hands all of it to the geocode library together with any
 * audio analysis and the frame rate found by the "pelk" run. The library's answer becomes one JSON
 * report, and the slot values are read back from that report, so both say the same. The
 * fingerprint of the inputs covers the claim texts and the catalogue files.
 */
#include "studio/readers/geocode_reader.hpp"

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/quotes.hpp"
#include "core/utf8.hpp"
#include "geocode/claim_run.hpp"
#include "geocode/datasets.hpp"
#include "geocode/distribution.hpp"
#include "platform/files.hpp"
#include "studio/model/iso_datetime.hpp"
#include "studio/model/place_text.hpp"
#include "studio/readers/catalogue_files.hpp"
#include "studio/readers/imprints_reader.hpp"
#include "studio/readers/reader_helpers.hpp"
#include "studio/readers/recording_audio.hpp"

namespace orv::studio {
namespace {

// The order matters: read_claim takes place, radius, start and end by their index here, and the
// fingerprint lists the claim texts in the same order.
constexpr std::array<std::string_view, 4> kClaimSlots = {"claim.place", "claim.radius_m", "claim.from", "claim.to"};
// Catalogues are texts a person writes; anything larger is not one, and past
// the total the later files are left out, so the merged text stays bounded.
constexpr uint64_t kMaxCatalogueBytes = 64ull << 20;
// Four catalogues of the largest size, 64 MiB each, fill this total exactly, and reaching it
// exactly is still allowed.
constexpr uint64_t kMaxCatalogueTotalBytes = 256ull << 20;
// Covering datasets one run tests at most, in the order they load (by IRI). A
// claim meets a handful of reference datasets; each tested one can cost a grid
// match and a few kilobytes of report, so a catalogue of thousands of copies
// can make neither the run endless nor its record huge.
constexpr size_t kMaxTestedDatasets = 1'000;

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "geocode";
  info.version = "orv-geocode 0.1";
  info.label = "Claimed place and time";
  info.description =
      "Tests a place and time someone claims for the recording against the GeoDCAT-AP catalogues in the workspace "
      "(grid frequency records, the solar ephemeris). Runs once the claim slots are supplied.";
  info.kinds = {FileKind::Audio, FileKind::Video};
  // Copied from the same array that run_claim checks, so the declared inputs and the slots a run
  // waits for cannot drift apart.
  info.takes.assign(kClaimSlots.begin(), kClaimSlots.end());
  info.slow = true;
  info.slots = {
      slot_spec("geocode.verdict", "Claim status", "text", std::nullopt,
                "consistent, contradicted or undecided: what the solved first-frame node supports against the claimed "
                "window."),
      slot_spec("geocode.first_frame", "First frame", "band", "s",
                "The solved instant of the first frame, s since the Unix epoch, as a band."),
      slot_spec("geocode.coverage", "Covering datasets", "list", std::nullopt,
                "The catalogue datasets whose coverage meets the claim."),
      slot_spec("geocode.systems", "Systems", "list", std::nullopt,
                "The systems the claim brought in, with their outcomes."),
  };
  return info;
}

// The last supplied entry of each claim slot: supplying appends, so it is the latest.
std::array<const Supplied*, 4> chosen_entries(const ReaderContext& context) {
  // The pointers lead into `context.supplied` and hold only while that list is unchanged; a slot
  // nobody supplied stays null.
  std::array<const Supplied*, 4> chosen{};
  for (const Supplied& s : context.supplied) {
    // There is no early exit, so a later entry replaces an earlier one: a radius supplied as 500
    // and then as 200 leaves 200.
    for (size_t i = 0; i < kClaimSlots.size(); ++i)
      if (s.slot == kClaimSlots[i]) chosen[i] = &s;
  }
  return chosen;
}

// The four claim texts come first, an unsupplied one as an empty string, so each keeps its
// position and the catalogue lines start at the fifth entry.
std::string inputs_from(const ReaderContext& context, std::vector<std::string> catalogue_lines) {
  std::vector<std::string> texts;
  for (const Supplied* s : chosen_entries(context)) texts.push_back(s ? s->value : std::string());
  for (std::string& line : catalogue_lines) texts.push_back(std::move(line));
  return inputs_digest(texts);
}

// An end without values or a report, for runs that wait or cannot proceed; the message tells why.
ReaderOutput ended(RunStatus status, std::string message) {
  ReaderOutput out;
  out.status = status;
  out.message = std::move(message);
  return out;
}

// When `failure` is set, `claim` is only a default value and must not be used.
struct ReadClaim {
  geocode::Claim claim;
  std::optional<std::string> failure;
};

// All four pointers must be non-null, which run_claim checks first. Parsing stops at the first
// text that does not read, so one failure is reported even if several are bad.
ReadClaim read_claim(const std::array<const Supplied*, 4>& chosen) {
  ReadClaim r;
  auto place = parse_point(chosen[0]->value);
  if (!place) return {{}, "claim.place does not read as \"lat, lon\" or WKT POINT(lon lat)"};
  // The pair holds latitude first, although the WKT form writes longitude first.
  r.claim.lat = place->first;
  r.claim.lon = place->second;
  auto radius = core::parse_decimal(core::trim_white_space(chosen[1]->value));
  if (!radius) return {{}, "claim.radius_m is not a number"};
  r.claim.radius_m = *radius;
  auto from = parse_iso_datetime(chosen[2]->value);
  if (!from) return {{}, "claim.from is not an ISO 8601 time"};
  r.claim.from = *from;
  auto to = parse_iso_datetime(chosen[3]->value);
  if (!to) return {{}, "claim.to is not an ISO 8601 time"};
  r.claim.to = *to;
  // The claim counts as received when its last part arrived: times 100, NaN, 250 and 180 give 250.
  // If no entry has a known time, 0 remains.
  double received = 0;
  for (const Supplied* s : chosen)
    if (!std::isnan(s->at)) received = std::max(received, s->at);
  r.claim.received_at = received;
  return r;
}

// `loaded` names the files that went into the merge, whether or not their datasets cover the
// claim; coverage_value cites them and words its empty message by them.
struct Catalogues {
  std::vector<std::string> loaded;  // paths, in sorted order
  std::vector<geocode::ReferenceDataset> datasets;
  std::vector<std::string> notes;  // what a bound left out
};

// A catalogue file's text, read from the descriptor that was checked to lie
// inside the workspace: a folder swapped for a link after the walk shows here.
std::optional<std::string> catalogue_text(const std::string& root, const std::string& path) {
  auto file = platform::OpenFile::open_inside(root, path);
  if (!file) return std::nullopt;
  auto text = file->read_all_capped(kMaxCatalogueBytes);
  // An unreadable, oversized or ill-formed text gives the same empty result, and the caller passes
  // over the file.
  if (!text || text->size() > kMaxCatalogueBytes || !core::is_valid_utf8(*text)) return std::nullopt;
  // Kept for the whole run: no more room than its bytes.
  text->shrink_to_fit();
  return std::move(*text);
}

// Each file alone first: one that does not load is left out without a word.
// The good ones then load together against the workspace's base.
core::Result<Catalogues> load_catalogues(const std::string& workspace) {
  // Only a failed merge is an error. A workspace path that cannot be resolved, or one without a
  // usable catalogue, returns successfully with no datasets, and the claim test still runs.
  Catalogues c;
  auto root = platform::canonical_path(workspace);
  if (!root) return c;
  std::vector<std::string> paths = workspace_catalogue_files(workspace);
  if (paths.size() > kCatalogueFilesLoaded) {
    c.notes.push_back(fmt::format("the workspace holds {} catalogue files; only the first {} (in name order) are read",
                                  paths.size(), kCatalogueFilesLoaded));
    // The paths are sorted already, so the cut keeps the same files from run to run while the
    // folder is unchanged.
    paths.resize(kCatalogueFilesLoaded);
  }
  std::vector<std::string> texts;
  uint64_t total = 0;
  for (const std::string& path : paths) {
    auto text = catalogue_text(*root, path);
    if (!text) continue;
    // Passes over this file but goes on: with 250 MiB taken, a 10 MiB file is left out while a 5
    // MiB one after it still fits. Only texts that also parse are added to the total.
    if (total + text->size() > kMaxCatalogueTotalBytes) continue;
    const std::string parent = platform::parent_of(path);
    // The trial parse uses the file's own folder as its base, or the workspace if the path has no
    // parent. Its datasets are discarded; only success counts.
    if (!geocode::load_catalogue_turtle(*text, folder_file_iri(parent.empty() ? workspace : parent))) continue;
    total += text->size();
    texts.push_back(std::move(*text));
    c.loaded.push_back(path);
  }
  if (texts.empty()) return c;
  // The views point into `texts`, which must stay alive and unchanged until the merge has
  // returned.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  auto merged = geocode::load_merged_catalogue_turtle(views, folder_file_iri(workspace));
  if (!merged) return core::err("the workspace catalogues do not merge: " + merged.error());
  c.datasets = std::move(merged->datasets);
  return c;
}

// The datasets the claim test is given: those covering the claim (the run
// passes over the others), at most kMaxTestedDatasets of them, with every
// distribution confined to the workspace: the checks read only what that lets through.
void keep_tested_datasets(Catalogues& c, const geocode::Claim& claim, const std::string& workspace) {
  std::vector<geocode::ReferenceDataset> covering;
  size_t count = 0;
  // Counting goes on past the limit so the note can give the true number: with 1,200 covering
  // datasets, the first 1,000 are kept and the note says 1200. Kept datasets are moved out, so the
  // old list must not be read before it is replaced below.
  for (geocode::ReferenceDataset& d : c.datasets) {
    if (!geocode::dataset_covers_claim(d, claim.lon, claim.lat, claim.radius_m, claim.from, claim.to)) continue;
    if (++count <= kMaxTestedDatasets) covering.push_back(std::move(d));
  }
  if (count > kMaxTestedDatasets)
    c.notes.push_back(fmt::format("{} catalogue datasets cover the claim; only the first {} are tested", count,
                                  kMaxTestedDatasets));
  c.datasets = std::move(covering);
  // Comes after the replacement so that it acts on the datasets that are kept, and has to happen
  // before run_geocode receives them.
  geocode::confine_dataset_distributions(c.datasets, workspace);
}

// Gives nothing if "pelk" has no run in the context, or its frame rate slot is absent, empty or
// not a number. The first value with that slot name decides.
std::optional<double> pelk_frame_rate(const ReaderContext& context) {
  auto run = context.runs.find("pelk");
  if (run == context.runs.end()) return std::nullopt;
  for (const SlotValue& v : run->second.values) {
    if (v.slot != "video.frame_rate_hz") continue;
    if (v.value) {
      if (const auto* n = std::get_if<NumberValue>(&*v.value)) return n->value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A missing member and one that is not a string both give an empty string.
std::string text_member(const core::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Always yields a filled value: a null report, or one without a status string, reads as
// "undecided". The pointer is checked before `at`, which throws on a missing path.
SlotValue verdict_value(const core::Json& report) {
  std::string status = "undecided";
  const core::Json::json_pointer pointer("/verdict/claim_status");
  if (report.is_object() && report.contains(pointer) && report.at(pointer).is_string())
    status = report.at(pointer).get<std::string>();
  SlotValue v = filled_slot_value("geocode.verdict", "", text_value(status), Basis::Derived, 3);
  v.detail = "states only what the solved node supports against the claimed window";
  for (std::string_view slot : kClaimSlots) v.sources.push_back(SlotSource{std::string(slot)});
  return v;
}

// Three results are possible: nothing if the report has no first-frame node, an empty slot naming
// the node's status if that node has no readable band, and otherwise the band. The first matching
// node settles it.
std::optional<SlotValue> first_frame_value(const core::Json& report) {
  if (!report.is_object() || !report.contains("nodes") || !report["nodes"].is_array()) return std::nullopt;
  for (const core::Json& node : report["nodes"]) {
    if (!node.is_object() || text_member(node, "quantity") != "first_frame") continue;
    const std::string status = text_member(node, "status");
    std::optional<std::pair<double, double>> band;
    if (node.contains("value")) band = band_from_json(node["value"]);
    if (!band) return empty_slot_value("geocode.first_frame", "", "the node is " + status);
    // Used when the node states no depth, or one that is not an unsigned number.
    uint32_t depth = 2;
    if (node.contains("depth") && node["depth"].is_number_unsigned())
      depth = static_cast<uint32_t>(node["depth"].get<uint64_t>());
    SlotValue v = filled_slot_value("geocode.first_frame", "", BandValue{band->first, band->second, std::string("s")},
                                    Basis::Derived, depth);
    v.detail = format_iso_utc(band->first) + " to " + format_iso_utc(band->second) + " (" + status + ")";
    return v;
  }
  return std::nullopt;
}

SlotValue coverage_value(const core::Json& report, const Catalogues& catalogues, const std::string& workspace) {
  const bool listed =
      report.is_object() && report.contains("coverage") && report["coverage"].is_array() && !report["coverage"].empty();
  // The two messages keep apart a workspace where no catalogue loaded and one whose catalogues
  // loaded but do not cover the claim.
  if (!listed) {
    return empty_slot_value("geocode.coverage", "",
                            catalogues.loaded.empty()
                                ? "the workspace holds no catalogue (.ttl); only the computed solar ephemeris covers "
                                  "the claim"
                                : "no catalogue dataset covers the claimed place and window");
  }
  // Each coverage entry adds one item, an empty one if it has neither title nor id, so the list is
  // as long as the report's.
  ListValue list;
  for (const core::Json& entry : report["coverage"]) {
    if (entry.is_object() && entry.contains("title"))
      list.items.push_back(text_member(entry, "title"));
    else if (entry.is_object() && entry.contains("id"))
      list.items.push_back(text_member(entry, "id"));
    else
      list.items.emplace_back();
  }
  SlotValue v = filled_slot_value("geocode.coverage", "", std::move(list), Basis::Supplied, 0);
  auto root = platform::canonical_path(workspace);
  for (const std::string& path : catalogues.loaded) {
    // The path is shortened against the workspace as given, then against its canonical form, since
    // either spelling may be its prefix; if neither fits, the full path is shown.
    std::optional<std::string> below = platform::path_below(workspace, path);
    if (!below && root) below = platform::path_below(*root, path);
    // Named as the terminal text names files: a backslash is part of a name, a
    // byte that is not UTF-8 shows as \xNN.
    v.sources.push_back(ExternalSource{core::escape_controls(below.value_or(path)), std::nullopt});
  }
  return v;
}

// One line per solution, in the form "system: outcome". The outcome is written as JSON and its
// quotes trimmed, so a string "solved" shows as solved, while an object keeps its JSON text.
std::optional<SlotValue> systems_value(const core::Json& report) {
  if (!report.is_object() || !report.contains("solutions") || !report["solutions"].is_array() ||
      report["solutions"].empty())
    return std::nullopt;
  ListValue list;
  for (const core::Json& s : report["solutions"]) {
    std::string line = s.is_object() ? text_member(s, "system") : std::string();
    line += ": ";
    if (s.is_object() && s.contains("outcome")) line += core::trim_quotes(core::write_json(s["outcome"]));
    list.items.push_back(std::move(line));
  }
  return filled_slot_value("geocode.systems", "", std::move(list), Basis::Derived, 2);
}

ReaderOutput run_claim(const ReaderContext& context) {
  const auto chosen = chosen_entries(context);
  std::string missing;
  // All missing slots are gathered before the run ends: with only place and radius supplied, the
  // message reads "waits for supplied claim.from, claim.to".
  for (size_t i = 0; i < kClaimSlots.size(); ++i) {
    if (chosen[i]) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(kClaimSlots[i]);
  }
  if (!missing.empty()) return ended(RunStatus::Waiting, "waits for supplied " + missing);
  ReadClaim claim = read_claim(chosen);
  if (claim.failure) return ended(RunStatus::Unavailable, *claim.failure);

  auto catalogues = load_catalogues(context.workspace);
  if (!catalogues) return ended(RunStatus::Unavailable, catalogues.error());
  // Narrows the list in place; the notes it adds join those from loading and reach the output
  // message at the end.
  keep_tested_datasets(*catalogues, claim.claim, context.workspace);

  geocode::GeocodeInput input;
  input.claim = claim.claim;
  input.media_id = context.sha256;
  input.media_type = context.file.media_type;
  // The file name may hold bytes that are not UTF-8, while JSON text must be UTF-8, hence the
  // lossy decoding.
  input.name = core::decode_utf8_lossy(context.file.name);
  if (is_decodable_audio_format(context.file.format)) {
    // A decoding error leaves the run without audio.
    if (auto recording = analysed_recording(context)) {
      input.audio = recording->audio;
      input.analysis = recording->analysis;
    }
  }
  // The channel is set for every video, with an empty frame rate if none was found.
  if (context.file.kind == FileKind::Video) input.image_channel = geocode::ImageChannel{pelk_frame_rate(context)};
  input.workspace = context.workspace;

  // A claim the library rejects comes back as a ClaimError in the variant, and the run then ends
  // as Unavailable with no report.
  geocode::GeocodeOutcome outcome = geocode::run_geocode(input, catalogues->datasets, geocode::GeocodeSettings{});
  if (const auto* error = std::get_if<geocode::ClaimError>(&outcome))
    return ended(RunStatus::Unavailable, geocode::claim_error_display(*error));

  core::Json report;
  try {
    report = geocode::geocode_report_to_json(std::get<geocode::GeocodeReport>(outcome));
  } catch (const std::exception&) {
    // A null report is accepted by every function below: the verdict reads "undecided", the
    // coverage slot is empty, and first frame and systems are left out. The run still ends as
    // Done.
    report = nullptr;
  }
  ReaderOutput out;
  out.status = RunStatus::Done;
  out.values.push_back(verdict_value(report));
  if (auto v = first_frame_value(report)) out.values.push_back(std::move(*v));
  out.values.push_back(coverage_value(report, *catalogues, context.workspace));
  if (auto v = systems_value(report)) out.values.push_back(std::move(*v));
  out.report = core::OrderedJson(report);
  // What the bounds left out does not fail the run; the notes are joined with "; " into the
  // message of a finished one.
  if (!catalogues->notes.empty()) {
    std::string note;
    for (const std::string& n : catalogues->notes) note += (note.empty() ? "" : "; ") + n;
    out.message = std::move(note);
  }
  return out;
}

}  // namespace

const ReaderInfo& geocode_reader_info() {
  static const ReaderInfo info = make_info();
  return info;
}

const ReaderInfo& GeocodeReader::info() const { return geocode_reader_info(); }

bool GeocodeReader::applies(const ReaderContext& context) const { return media_reader_applies(context); }

// The catalogue lines may be up to a second old, so a file changed just now can be missed until
// the kept walk expires.
std::string GeocodeReader::inputs(const ReaderContext& context) const {
  return inputs_from(context, recent_catalogue_fingerprint_lines(context.workspace));
}

// Walks the workspace anew on each call. Both functions go through inputs_from, so they give equal
// digests while claim and catalogues are unchanged.
std::string geocode_inputs_fresh(const ReaderContext& context) {
  return inputs_from(context, catalogue_fingerprint_lines(context.workspace));
}

// run_claim returns early in several places; releasing here, after it, covers each of those
// returns as well as a finished run.
ReaderOutput GeocodeReader::run(const ReaderContext& context) const {
  ReaderOutput out = run_claim(context);
  // The last reader of the file: what the imprints reader kept for it goes now.
  release_analysed_recording(context);
  return out;
}

}  // namespace orv::studio
