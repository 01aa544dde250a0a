// The check systems of a claim test run, their solutions, the decisions and the verdict.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "core/json.hpp"
#include "core/number_text.hpp"
#include "geocode/claim_state.hpp"
#include "geocode/decide.hpp"
#include "geocode/sky_checks.hpp"

namespace orv::geocode {
namespace {

using NQ = NodeQuantity;

// A single number becomes a band whose two ends are equal, so append_parameter writes fixed values
// and real bands in the same shape: 30 turns into lower 30, upper 30.
SystemParameter parameter(std::string_view name, double value, std::string_view unit, Basis basis) {
  return {std::string(name), BandInterval{value, value}, std::string(unit), basis};
}
SystemParameter band_parameter(std::string_view name, BandInterval band, std::string_view unit, Basis basis) {
  return {std::string(name), band, std::string(unit), basis};
}

// Reads emitter.nominal_hz without a check, so the caller must rule out an empty one first, as
// pending_systems does. The list goes into the text that add_system hashes: renaming, reordering,
// adding or changing an entry gives the system another id.
std::vector<SystemParameter> enf_parameters(const RecordedEmitter& emitter, const ReferenceDataset& dataset,
                                            const GeocodeSettings& s) {
  const imprints::ImprintsConfig& c = s.imprints;
  const EnfSettings& e = s.enf;
  constexpr Basis kStated = Basis::Stated;
  // The dataset's own accuracy takes the place of the configured reference half-width when
  // present, and the basis follows it: Supplied for the dataset's value, Stated for the setting.
  return {
      parameter("nominal frequency", *emitter.nominal_hz, "Hz", Basis::Supplied),
      parameter("frame length", c.window_s, "s", kStated),
      parameter("frame hop", c.hop_s, "s", kStated),
      parameter("harmonics", static_cast<double>(c.harmonics), "1", kStated),
      parameter("minimum frame SNR", c.min_snr_median_db, "dB", kStated),
      parameter("minimum frame isolation", c.min_isolation_db, "dB", kStated),
      parameter("frame half-width", c.frame_half_width_hz, "Hz", kStated),
      parameter("fit tolerance", e.fit_tolerance, "standard error", kStated),
      parameter("frame tolerance", e.frame_tolerance, "frame noise", kStated),
      parameter("band tolerance", e.band_tolerance, "standard error", kStated),
      parameter("minimum fitting fraction", e.min_fitting_fraction, "1", kStated),
      parameter("reference half-width", dataset.accuracy_hz.value_or(e.reference_half_width_hz), "Hz",
                dataset.accuracy_hz ? Basis::Supplied : kStated),
      parameter("sample-clock tolerance", e.clock_tolerance_ppm, "ppm", kStated),
      parameter("lag step", e.lag_step_s, "s", kStated),
      parameter("audio start half-width", e.start_half_width_s, "s", kStated),
  };
}

std::vector<SystemParameter> shadow_parameters(const ShadowSettings& s) {
  return {
      parameter("minimum solar elevation", s.min_sun_elevation_deg, "deg", Basis::Stated),
      parameter("ephemeris half-width", s.bearing_tolerance_deg, "deg", Basis::Stated),
      parameter("lag step", s.lag_step_s, "s", Basis::Stated),
  };
}

// Needs the finished check, because the UT1 − UTC band is the one the check worked with; it counts
// as Supplied only when the check reports eop_used.
std::vector<SystemParameter> star_parameters(const StarSettings& s, const StarCheck& check) {
  return {
      parameter("minimum star elevation", s.min_star_altitude_deg, "deg", Basis::Stated),
      parameter("model half-width", s.position_tolerance_arcsec, "arcsec", Basis::Stated),
      parameter("refraction half-width", s.refraction_uncertainty, "1", Basis::Stated),
      parameter("pressure", s.pressure_hpa, "hPa", Basis::Stated),
      parameter("temperature", s.temperature_c, "degC", Basis::Stated),
      parameter("lag step", s.lag_step_s, "s", Basis::Stated),
      band_parameter("UT1 − UTC", check.ut1_band, "s", check.eop_used ? Basis::Supplied : Basis::Stated),
  };
}

// Grid checks already made in this run. Within a run the audio, claim, span and
// settings are fixed, so a grid check depends only on the record it reads, the
// record's accuracy and the grid's nominal frequency: datasets that agree in
// these share one sweep. (The key follows what check_enf reads of a dataset.)
class EnfOutcomes {
 public:
  // Returns a copy of the stored outcome. add_system later moves the detail text out of what it
  // gets, which would empty the entry for the next dataset if a reference were handed out.
  CheckOutcome check(const ClaimState& s, const ReferenceDataset& dataset, double nominal_hz, const Claim& claim,
                     const GeocodeSettings& settings) {
    auto run = [&] {
      return check_enf(s.enf_audio, dataset, nominal_hz, claim.from, claim.to, s.span.start, s.span.end,
                       settings.enf);
    };
    const DatasetDistribution::Local* local = dataset.distribution ? dataset.distribution->local() : nullptr;
    // The other cases end before any record is read.
    if (!s.enf_audio || !local || local->refused || local->format.kind != DatasetFormat::Kind::GridFrequencyCsv)
      return run();
    // The doubles are keyed by their bit patterns, which gives the map a strict order even for
    // NaN. The separate flag keeps a missing accuracy apart from a stated accuracy of 0, since
    // value_or(0) yields the same bits for both.
    Key key{local->path, dataset.accuracy_hz.has_value(), std::bit_cast<uint64_t>(dataset.accuracy_hz.value_or(0)),
            std::bit_cast<uint64_t>(nominal_hz)};
    auto it = made_.find(key);
    // The sweep runs only after the lookup has missed. Passing run() straight to emplace without
    // the find would make the sweep even when the key is already there.
    if (it == made_.end()) it = made_.emplace(std::move(key), run()).first;
    return it->second;
  }

 private:
  // Another dataset field read by check_enf must be added here too, or datasets that differ only
  // in that field would share one outcome.
  struct Key {
    std::string path;
    bool has_accuracy = false;
    uint64_t accuracy = 0, nominal = 0;
    auto operator<=>(const Key&) const = default;
  };
  // Must not outlive one run: audio, claim, span and settings are not part of the key, so an entry
  // kept for another run could answer for the wrong recording.
  std::map<Key, CheckOutcome> made_;
};

// A check's answer with what defines its system; consumed at once.
struct PendingSystem {
  CheckOutcome outcome;
  std::string name;
  std::vector<SystemParameter> parameters;
  NQ target = NQ::FirstFrame;
  std::vector<std::string> datasets;
  // Empty when the recording has no such channel; the system then lists no channel read.
  std::optional<std::string> channel;
  // Ends up in Solution::read_sensors, the record of which sensors an answer rests on.
  std::vector<std::string> sensors;
};

// Gives no system when the row does not apply to this pair, one in the usual case, and two for
// stars when a device clock allows a UT1 answer as well. A missing image channel is no reason to
// skip: the sky checks are told of it and still return an outcome to record.
std::vector<PendingSystem> pending_systems(const ClaimState& s, const SignatureRow& row, const EmitterPair& pair,
                                           const GeocodeInput& input, const Claim& claim,
                                           const GeocodeSettings& settings, EnfOutcomes& enf_outcomes) {
  const ReferenceDataset& dataset = s.covering[pair.dataset];
  std::vector<PendingSystem> out;
  switch (row.check) {
    // run_claim_systems passes over these rows before calling; the case keeps the switch complete.
    case SignatureCheck::None:
      break;
    case SignatureCheck::Enf: {
      // Without a nominal frequency there is nothing to compare the hum with, so the pair leaves
      // no system and no solution at all.
      if (!pair.emitter.nominal_hz) break;
      CheckOutcome o = enf_outcomes.check(s, dataset, *pair.emitter.nominal_hz, claim, settings);
      out.push_back({std::move(o),
                     "ENF hum in audio against " + dataset.title.value_or(dataset.id),
                     enf_parameters(pair.emitter, dataset, settings),
                     NQ::FirstFrame,
                     {dataset.id},
                     s.audio_channel,
                     {s.microphone}});
      break;
    }
    case SignatureCheck::Shadow: {
      // The check is given no dataset; dataset.id is only recorded with the system. Two covering
      // datasets with a sun emitter therefore give two systems, with different ids, from the same
      // inputs.
      CheckOutcome o = check_shadow(input.image_channel.has_value(), input.shadow_bearings, claim.lat, claim.lon,
                                    claim.from, claim.to, s.span.start, s.span.end, settings.shadow);
      out.push_back({std::move(o),
                     "Shadow bearing against the solar ephemeris",
                     shadow_parameters(settings.shadow),
                     NQ::FirstFrame,
                     {dataset.id},
                     s.image_channel,
                     {s.image_sensor}});
      break;
    }
    case SignatureCheck::Stars: {
      // An earth-rotation emitter from another dataset makes no system of its own. The check gets
      // the whole covering list instead and names what it drew on in datasets_used.
      if (dataset.id != kEarthRotationDatasetId) break;
      StarCheck check =
          check_stars(input.image_channel.has_value(), input.star_bearings, s.covering, claim.lat, claim.lon,
                      claim.radius_m, s.span.start, s.span.end, input.device_clock, settings.stars, input.workspace);
      // The rotation dataset comes first, then the others in the check's order. The order matters,
      // because the list is hashed into the system id as it stands.
      std::vector<std::string> used{dataset.id};
      used.insert(used.end(), check.datasets_used.begin(), check.datasets_used.end());
      std::vector<SystemParameter> parameters = star_parameters(settings.stars, check);
      // Parameters and datasets are copied here, not moved, since the UT1 system below may still
      // need them.
      out.push_back({check.first_frame,
                     "Star bearings against the Earth's rotation",
                     parameters,
                     NQ::FirstFrame,
                     used,
                     s.image_channel,
                     {s.image_sensor}});
      // The same bearings answer a second question: with the first frame's UTC taken from the
      // device, they bound UT1 − UTC. The device's time is then an input, so it joins the
      // parameters as Supplied and the device clock joins the sensors.
      if (input.device_clock && check.ut1) {
        parameters.push_back(band_parameter("first frame, UTC", {input.device_clock->first, input.device_clock->second},
                                            "s", Basis::Supplied));
        out.push_back({*check.ut1,
                       "Star bearings against atomic time: UT1 − UTC",
                       std::move(parameters),
                       NQ::Ut1MinusUtc,
                       std::move(used),
                       s.image_channel,
                       {s.image_sensor, s.device_clock}});
      }
      break;
    }
  }
  return out;
}

void add_system(ClaimState& s, PendingSystem p, const std::string& signature) {
  // The text must be made before the moves below, which empty the name, parameters and datasets it
  // is built from.
  const std::string text = system_defining_text(p.name, p.parameters, p.datasets, signature, p.target);
  CheckSystem system;
  system.id = system_id(text);
  system.name = std::move(p.name);
  system.reads_signature = signature;
  if (p.channel) system.reads_channels.push_back(*p.channel);
  system.uses_datasets = std::move(p.datasets);
  system.parameters = std::move(p.parameters);
  system.target_quantity = p.target;

  Solution solution;
  // Solutions are numbered from 1 by their place in the report, so the first gets "/solution/1".
  // The count is read before the push at the end, and the report's id must already be set.
  solution.id = s.report.id + "/solution/" + std::to_string(s.report.solutions.size() + 1);
  solution.system = system.id;
  solution.node = p.target == NQ::Ut1MinusUtc ? s.ut1_node : s.first_frame_node;
  solution.outcome = p.outcome.outcome;
  solution.band = p.outcome.band;
  if (p.outcome.searched) solution.searched = window_strings(p.outcome.searched->start, p.outcome.searched->end);
  solution.detail = std::move(p.outcome.detail);
  solution.depth = p.outcome.depth;
  solution.basis = p.outcome.basis;
  solution.read_sensors = std::move(p.sensors);
  s.report.systems.push_back(std::move(system));
  s.report.solutions.push_back(std::move(solution));
}

// binary_search needs b sorted; a may be in any order. An empty set shares nothing, so it counts
// as disjoint from every other set.
bool share_a_sensor(const SensorSet& a, const SensorSet& b) {
  return std::any_of(a.begin(), a.end(),
                     [&](const std::string& x) { return std::binary_search(b.begin(), b.end(), x); });
}

// Ids of excluded first-frame solutions that rest on disjoint sensor sets.
std::vector<std::string> excluding_list(const ClaimState& s, const std::vector<SensorSet>& sets) {
  // sets runs parallel to the report's solutions: sets[i] belongs to solutions[i], so both must
  // have the same length and order.
  const std::vector<Solution>& solutions = s.report.solutions;
  const std::vector<size_t> excluded = excluded_solution_indices(solutions, s.first_frame_node);
  std::vector<std::string> out;
  auto add = [&](const std::string& id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  // Compares every pair once. With exclusions 0 and 2 on the microphone and 5 on the image sensor,
  // the pair 0 and 2 is skipped, 0 and 5 adds both, and 2 and 5 adds 2, giving the order 0, 5, 2.
  // A lone exclusion, or several that all share a sensor, gives an empty list.
  for (size_t a = 0; a < excluded.size(); ++a) {
    for (size_t b = a + 1; b < excluded.size(); ++b) {
      const size_t i = excluded[a], j = excluded[b];
      if (share_a_sensor(sets[i], sets[j])) continue;
      add(solutions[i].id);
      add(solutions[j].id);
    }
  }
  return out;
}

// The greater of two numbers where a NaN gives way to the other.
double greater_of(double a, double b) {
  // std::max alone would return its first argument whenever either is NaN, so the result would
  // depend on the order of the arguments.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

Verdict verdict_for(const std::optional<BandInterval>& located, const Claim& claim, std::vector<std::string> excluding,
                    const std::string& first_frame_node) {
  Verdict v;
  if (located) {
    // The distance between the located band and the claimed window, 0 when they touch or overlap.
    // For a claim of 1000 to 2000 and a band of 2300 to 2400 the differences are -1400 and 300, so
    // the gap is 300. If both differences are NaN the gap is 0 and the band alone contradicts
    // nothing.
    const double gap = greater_of(greater_of(claim.from - located->upper, located->lower - claim.to), 0);
    if (gap > 0) {
      v.claim_status = ClaimStatus::Contradicted;
      v.located_window = window_strings(located->lower, located->upper);
      v.contradicting_nodes = {first_frame_node};
      v.excluding_solutions = std::move(excluding);
    } else if (!excluding.empty()) {
      // The band fits the claim, yet independent exclusions outweigh it. No located window is
      // given in this case.
      v.claim_status = ClaimStatus::Contradicted;
      v.excluding_solutions = std::move(excluding);
    } else {
      v.claim_status = ClaimStatus::Consistent;
      v.located_window = window_strings(located->lower, located->upper);
    }
  } else if (!excluding.empty()) {
    v.claim_status = ClaimStatus::Contradicted;
    v.excluding_solutions = std::move(excluding);
  } else {
    // Also reached when solutions were excluded but no two of them rest on disjoint sensors.
    v.claim_status = ClaimStatus::Undecided;
  }
  return v;
}

// An absent band, unit or basis is left out, not written as null. The result is hashed, so key
// order and spelling are part of every system id.
void append_parameter(std::string& out, const SystemParameter& p) {
  out += "{\"name\":";
  core::append_json_string(out, p.name);
  if (p.band) {
    out += ",\"band\":{\"lower\":" + core::json_float_text(p.band->lower) +
           ",\"upper\":" + core::json_float_text(p.band->upper) + "}";
  }
  if (p.unit) {
    out += ",\"unit\":";
    core::append_json_string(out, *p.unit);
  }
  if (p.basis) {
    out += ",\"basis\":";
    core::append_json_string(out, core::basis_name(*p.basis));
  }
  out += "}";
}

}  // namespace

const std::vector<SignatureRow>& signature_table() {
  using SK = SignatureKind;
  using EK = EmitterKind;
  using SC = SignatureCheck;
  using CK = ChannelKind;
  // Built once, on the first call, and alive until the program ends, so callers may keep the
  // reference. Row order sets the order of systems, and with it the solution numbers, for an
  // emitter that has several checks.
  static const std::vector<SignatureRow> rows{
      {SK::EnfHum,
       EK::synchronous_grid,
       SC::Enf,
       CK::Audio,
       {NQ::FirstFrame},
       "mains-powered equipment within the microphone's reach; audio not filtered below the third harmonic"},
      {SK::EnfFlicker,
       EK::synchronous_grid,
       SC::None,
       CK::Image,
       {NQ::FirstFrame},
       "mains lighting in view, flickering at twice the grid frequency"},
      {SK::ShadowAzimuth,
       EK::sun,
       SC::Shadow,
       CK::Image,
       {NQ::FirstFrame},
       "outdoor scene, a vertical edge and its shadow in view, sun above the horizon"},
      {SK::StarPosition,
       EK::earth_rotation,
       SC::Stars,
       CK::Image,
       {NQ::FirstFrame, NQ::Ut1MinusUtc},
       "night sky with identified stars at least 10° up; bearings read against a reference of known azimuth or the "
       "horizontal"},
      {SK::ShadowLength,
       EK::sun,
       SC::None,
       CK::Image,
       {NQ::FirstFrame},
       "outdoor scene, an object of known height and its shadow on level ground"},
      {SK::TonalDoppler,
       EK::aircraft,
       SC::None,
       CK::Audio,
       {NQ::FirstFrame, NQ::East, NQ::North},
       "an overflight within audible range; engine tones above the noise"},
      {SK::ScheduledEvent,
       EK::scheduled_source,
       SC::None,
       CK::Audio,
       {NQ::FirstFrame},
       "the source within audible range at a scheduled instant"},
      {SK::Precipitation,
       EK::atmosphere,
       SC::None,
       CK::Audio,
       {NQ::FirstFrame},
       "outdoors, or rain on a surface within the microphone's reach"},
  };
  return rows;
}

// Writes one JSON array without spaces: name, parameters, datasets, signature, target. Quoting and
// escaping keep the parts apart: datasets a and b give ["a","b"], while a single dataset named a,b
// gives ["a,b"].
std::string system_defining_text(std::string_view name, std::span<const SystemParameter> parameters,
                                 std::span<const std::string> datasets, std::string_view signature,
                                 NodeQuantity target) {
  std::string out = "[";
  core::append_json_string(out, name);
  out += ",[";
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i) out += ",";
    append_parameter(out, parameters[i]);
  }
  out += "],[";
  for (size_t i = 0; i < datasets.size(); ++i) {
    if (i) out += ",";
    core::append_json_string(out, datasets[i]);
  }
  out += "],";
  core::append_json_string(out, signature);
  out += ",";
  core::append_json_string(out, node_quantity_name(target));
  out += "]";
  return out;
}

std::string system_id(std::string_view defining_text) {
  const std::string parts[] = {std::string(defining_text)};
  return std::string(kUrnPrefix) + "system/" + sha256_hex_of_parts(parts);
}

// Gives positions instead of solutions so that the caller can index the parallel list of sensor
// sets with them.
std::vector<size_t> excluded_solution_indices(std::span<const Solution> solutions, std::string_view node_id) {
  std::vector<size_t> out;
  for (size_t i = 0; i < solutions.size(); ++i) {
    if (solutions[i].outcome == SolutionOutcome::Excluded && solutions[i].node == node_id) out.push_back(i);
  }
  return out;
}

void run_claim_systems(ClaimState& s, const GeocodeInput& input, const Claim& claim, const GeocodeSettings& settings) {
  EnfOutcomes enf_outcomes;
  for (const EmitterPair& pair : s.pairs) {
    for (const SignatureRow& row : signature_table()) {
      if (row.emitter != pair.emitter.kind || row.check == SignatureCheck::None) continue;
      const std::string signature = signature_id(row.kind, pair.emitter.id);
      // The returned vector lives until the loop ends, so each element can be moved into the
      // report.
      for (PendingSystem& p : pending_systems(s, row, pair, input, claim, settings, enf_outcomes))
        add_system(s, std::move(p), signature);
    }
  }

  // Taken only once all solutions are in the report; one added later would have no set at its
  // index.
  const std::vector<SensorSet> sets = solution_sensor_sets(s.report.solutions);
  Decision first = decide(s.first_frame_node, NQ::FirstFrame, s.report.solutions, sets);
  s.report.nodes.push_back(std::move(first.node));
  // The UT1 node is decided under the same condition that lets pending_systems make UT1 systems,
  // so a run without a device clock reports no such node.
  if (input.device_clock) {
    Decision ut1 = decide(s.ut1_node, NQ::Ut1MinusUtc, s.report.solutions, sets);
    s.report.nodes.push_back(std::move(ut1.node));
  }
  // Only the node was moved out of first above; its located band is still intact here.
  s.report.verdict = verdict_for(first.located, claim, excluding_list(s, sets), s.first_frame_node);
}

}  // namespace orv::geocode
