/*
 * Turns a recording and its claimed place and time window into a report, or refuses the claim
 * before any analysis starts. run_geocode passes one ClaimState through steps that fill in the
 * imprints, recording, claim and coverage, then hands it to run_claim_systems. The steps build on
 * each other: the imprint step yields the duration that the recording needs, and the report id set
 * with the claim is the stem of the node ids. Ids are derived from digests and texts of the input,
 * so equal input gives equal ids.
 */
#include "geocode/claim_run.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/json.hpp"
#include "core/number_text.hpp"
#include "core/sha256.hpp"
#include "core/time.hpp"
#include "geocode/claim_state.hpp"
#include "geocode/sky_checks.hpp"
#include "imprints/audio_tests.hpp"

namespace orv::geocode {
namespace {

using imprints::DecodedAudio;

std::string prefixed(std::string_view rest) { return std::string(kUrnPrefix) + std::string(rest); }

std::string display(double x) { return core::shortest_positional(x); }

// At most `n` bytes, cut back to a whole UTF-8 character.
std::string_view leading(std::string_view text, size_t n) {
  // Past this test text[n] exists. The loop below steps back while the first byte to be cut off is
  // a continuation byte: "aé" has 3 bytes, so n = 2 lands inside the é and the result is "a".
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::optional<ClaimError> check_claim(const std::optional<Claim>& claim) {
  auto malformed = [](std::string reason) { return ClaimError{ClaimError::Kind::Malformed, std::move(reason)}; };
  if (!claim) return ClaimError{ClaimError::Kind::Missing, {}};
  const Claim& c = *claim;
  // Written as a negated "in range" because comparisons with NaN are false, so a NaN coordinate is
  // refused too.
  if (!(std::abs(c.lon) <= 180 && std::abs(c.lat) <= 90)) return malformed("longitude or latitude out of range");
  if (std::isnan(c.radius_m) || std::isnan(c.from) || c.from > c.to || c.radius_m < 0 || std::isnan(c.to))
    return malformed("negative radius or window ending before it starts");
  // Endless radii and windows would make the searches endless too.
  if (!std::isfinite(c.radius_m)) return malformed("claim.radius_m is not a finite number");
  // From here on from <= to holds and neither is NaN, so these two tests only catch infinities.
  if (!std::isfinite(c.from)) return malformed("claim.from is not a finite time");
  if (!std::isfinite(c.to)) return malformed("claim.to is not a finite time");
  // A window of exactly the limit passes, and so does one whose start equals its end.
  if (c.to - c.from > kMaxClaimWindowS) return malformed("the claimed window is longer than 7 days; narrow it");
  return std::nullopt;
}

std::string samples_digest(const DecodedAudio& audio) {
  core::Sha256 hash;
  for (const std::vector<float>& channel : audio.channels) {
    // The digest is defined over little-endian samples, channel after channel, so both branches
    // give the same text for the same audio. The sample rate is not part of it.
    if constexpr (std::endian::native == std::endian::little) {
      hash.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(channel.data()), channel.size() * 4));
    } else {
      for (float sample : channel) {
        const auto bits = std::bit_cast<uint32_t>(sample);
        // The lowest byte goes first: 1.0f is 0x3F800000 and is hashed as 00 00 80 3F.
        const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        hash.update(std::span<const uint8_t>(bytes, 4));
      }
    }
  }
  const core::Digest256 digest = hash.finish();
  return core::to_hex(digest);
}

// The given media id comes first, then a digest of the decoded samples. With neither, only the
// duration is left, so all such recordings of equal duration share one identity.
std::string recording_identity(const GeocodeInput& input) {
  if (input.media_id) return *input.media_id;
  if (input.audio) return samples_digest(*input.audio);
  const std::vector<std::string> parts{
      "no media", input.duration_s ? "duration " + core::json_float_text(*input.duration_s) : "no duration"};
  return sha256_hex_of_parts(parts);
}

ReferenceDataset built_in_dataset(std::string_view id, std::string_view title, EmitterKind kind,
                                  std::string_view emitter) {
  ReferenceDataset d;
  d.id = std::string(id);
  d.title = std::string(title);
  d.provides = {kind};
  d.recorded_emitters.push_back(RecordedEmitter{std::string(emitter), kind, std::nullopt, std::nullopt});
  d.built_in = true;
  return d;
}

CoverageEntry coverage_entry(const ReferenceDataset& d) {
  CoverageEntry e;
  e.id = d.id;
  e.title = d.title;
  // Only the first spatial extent reaches the report, even when the dataset has several.
  if (!d.spatial.empty()) e.spatial = d.spatial.front().wkt;
  if (d.temporal) e.temporal = window_strings(d.temporal->first, d.temporal->second);
  e.provides.assign(d.provides.begin(), d.provides.end());  // a set: ascending codes
  e.access_rights = d.access_rights;
  e.license_iri = d.license;
  return e;
}

std::optional<std::string> ephemeris_of(EmitterKind kind) {
  if (kind == EmitterKind::sun) return std::string("NOAA Solar Calculator (Meeus 1991)");
  if (kind == EmitterKind::earth_rotation)
    return std::string("IAU 1982 sidereal time, IAU 1976 precession, IAU 1980 nutation (Meeus 1998)");
  return std::nullopt;
}

// The part of an id after its last '/', '#' or ':'.
std::string_view local_name(std::string_view id) {
  // "urn:x-orv:emitter/sun" gives "sun"; an id without a separator is returned whole.
  const size_t cut = id.find_last_of("/#:");
  return cut == std::string_view::npos ? id : id.substr(cut + 1);
}

void add_recording(ClaimState& s, const GeocodeInput& input, const std::string& identity, double duration) {
  ReportRecording& r = s.report.recording;
  // The identity may be a media id of any text, not just hex, hence the cut at a whole character.
  r.id = prefixed("recording/") + std::string(leading(identity, 16));
  r.media_type = input.media_type;
  r.sha256 = input.media_id;
  r.duration_s = duration;
  // All three sensor ids are set whatever the input holds; the report lists the microphone and
  // image sensor only when their input is present.
  s.device_clock = r.id + "/sensor/device-clock";
  s.microphone = r.id + "/sensor/microphone";
  s.image_sensor = r.id + "/sensor/image-sensor";
  r.sensors.push_back({s.device_clock, SensorKind::DeviceClock});
  if (input.audio) r.sensors.push_back({s.microphone, SensorKind::Microphone});
  if (input.image_channel) r.sensors.push_back({s.image_sensor, SensorKind::ImageSensor});
  if (input.audio) {
    s.audio_channel = r.id + "/channel/audio";
    RecordingChannel c;
    c.id = *s.audio_channel;
    c.channel_kind = ChannelKind::Audio;
    c.rate_hz = input.audio->sample_rate;
    // Audio and image channels both depend on the device clock, so they are never fully separate
    // in their sensors.
    c.depends_on = {s.microphone, s.device_clock};
    r.channels.push_back(std::move(c));
  }
  if (input.image_channel) {
    s.image_channel = r.id + "/channel/image";
    RecordingChannel c;
    c.id = *s.image_channel;
    c.channel_kind = ChannelKind::Image;
    c.rate_hz = input.image_channel->rate_hz;
    c.depends_on = {s.image_sensor, s.device_clock};
    r.channels.push_back(std::move(c));
  }
}

// Step 4: the imprints again, and the hum evidence of the grid check.
double add_imprints(ClaimState& s, const GeocodeInput& input, const GeocodeSettings& settings) {
  // Without audio the imprint entries and the hum evidence stay unset, and an unknown duration
  // counts as 0.
  if (!input.audio) return input.duration_s.value_or(0);
  const DecodedAudio& audio = *input.audio;
  std::shared_ptr<const ClaimAudioAnalysis> analysis = input.analysis;
  // An analysis supplied with the input is used as it is, which spares a second run; it has to
  // belong to the same audio and settings.
  if (!analysis)
    analysis = std::make_shared<const ClaimAudioAnalysis>(
        analyse_claim_audio(audio, input.name.value_or("audio"), input.media_id, settings.imprints));
  const size_t samples = audio.channels.empty() ? 0 : audio.channels.front().size();
  // Measured on the first channel: 96000 samples at 48000 Hz give 2 seconds. A rate of 0 gives 0
  // instead of a division by zero.
  const double duration = audio.sample_rate > 0 ? static_cast<double>(samples) / audio.sample_rate : 0;
  if (analysis->report) {
    for (const imprints::ImprintFinding& f : analysis->report->findings) {
      // The first mains_hum finding is paired with the tracked hum. Without a report or such a
      // finding enf_audio stays unset.
      if (f.signature != "mains_hum") continue;
      s.enf_audio = EnfAudio{analysis->hum.best, f, settings.imprints};
      break;
    }
  }
  s.report.imprints = imprint_entries(analysis->report);
  return duration;
}

void add_claim(ClaimState& s, const Claim& c, const std::string& identity) {
  ReportClaim& claim = s.report.claim;
  // Longitude comes before latitude, the x y order of a WKT point.
  claim.place.geometry = "POINT(" + display(c.lon) + " " + display(c.lat) + ")";
  claim.place.radius_m = c.radius_m;
  claim.window = window_strings(c.from, c.to);
  claim.claimed_by = c.claimed_by;
  // The report id depends on the recording, place, radius and window alone; claimed_by and
  // received_at do not change it. The window goes in as text, rounded to milliseconds. Reordering
  // these parts would change every id.
  const std::vector<std::string> parts{identity, claim.place.geometry, display(c.radius_m), claim.window.start,
                                       claim.window.end};
  s.report.id = prefixed("submission/") + sha256_hex_of_parts(parts).substr(0, 16);
}

// Steps 9 to 11: covering datasets, their emitters and the signatures.
void add_coverage(ClaimState& s, const Claim& c, const std::vector<ReferenceDataset>& datasets) {
  std::vector<ReferenceDataset> candidates;
  // The computed datasets go in first, so when they cover the claim they also lead the coverage
  // and emitter lists.
  candidates.push_back(built_in_dataset(kSolarDatasetId, "Solar position, NOAA Solar Calculator algorithm (computed)",
                                        EmitterKind::sun, "urn:x-orv:emitter/sun"));
  candidates.push_back(built_in_dataset(kEarthRotationDatasetId,
                                        "Earth rotation and apparent star places: IAU 1982 sidereal time, IAU 1976 "
                                        "precession, IAU 1980 nutation, annual aberration (computed)",
                                        EmitterKind::earth_rotation, "urn:x-orv:emitter/earth-rotation"));
  candidates.insert(candidates.end(), datasets.begin(), datasets.end());
  for (ReferenceDataset& d : candidates) {
    // The candidates are copies, so moving from them leaves the caller's datasets untouched.
    if (dataset_covers_claim(d, c.lon, c.lat, c.radius_m, c.from, c.to)) s.covering.push_back(std::move(d));
  }

  std::vector<Emitter>& emitters = s.report.emitters;
  for (size_t i = 0; i < s.covering.size(); ++i) {
    const ReferenceDataset& d = s.covering[i];
    s.report.coverage.push_back(coverage_entry(d));
    for (const RecordedEmitter& r : d.recorded_emitters) {
      // The pair stores an index into covering, so that list must not be reordered or shortened
      // afterwards.
      s.pairs.push_back({r, i});
      auto known = std::find_if(emitters.begin(), emitters.end(), [&](const Emitter& e) { return e.id == r.id; });
      // An emitter known from an earlier dataset keeps the kind, area and frequency given there; a
      // later dataset only adds its id, once even if it lists the emitter twice.
      if (known != emitters.end()) {
        if (std::find(known->recorded_by.begin(), known->recorded_by.end(), d.id) == known->recorded_by.end())
          known->recorded_by.push_back(d.id);
        continue;
      }
      Emitter e;
      e.id = r.id;
      e.type = std::string(emitter_class_name(r.kind));
      e.recorded_by = {d.id};
      e.area = r.area;
      e.nominal_hz = r.nominal_hz;
      e.ephemeris = ephemeris_of(r.kind);
      emitters.push_back(std::move(e));
    }
  }

  for (const Emitter& e : emitters) {
    // The emitter keeps its kind only as a class name, so it is read back here; a name that gives
    // no kind gets no signatures.
    const std::optional<EmitterKind> kind = emitter_kind_from_name(e.type);
    for (const SignatureRow& row : signature_table()) {
      if (!kind || row.emitter != *kind) continue;
      Signature sig;
      // Each table row for the emitter's kind yields one signature, so an emitter may have several
      // or none.
      sig.id = signature_id(row.kind, e.id);
      sig.signature_kind = row.kind;
      sig.of_emitter = e.id;
      sig.on_channel_kind = row.channel;
      sig.precondition = std::string(row.precondition);
      sig.informs = row.informs;
      s.report.signatures.push_back(std::move(sig));
    }
  }
}

}  // namespace

std::string claim_error_display(const ClaimError& error) {
  if (error.kind == ClaimError::Kind::Missing) return "a claim (place, radius and window) is required";
  return "the claim is malformed: " + error.reason;
}

ClaimAudioAnalysis analyse_claim_audio(const DecodedAudio& audio, std::string_view name,
                                       const std::optional<std::string>& media_id,
                                       const imprints::ImprintsConfig& config) {
  ClaimAudioAnalysis out;
  // Stays empty when the imprint test threw or never ran its tracker, and that decides below
  // whether the hum is tracked separately.
  std::optional<imprints::HumTrackResult> tracked;
  try {
    imprints::TrackedImprintReport r = imprints::analyse_audio_imprints_tracked(audio, name, media_id, config);
    out.report = std::move(r.report);
    tracked = std::move(r.tracked);
  } catch (const std::logic_error&) {
    // Channels of unequal length: no report, the hum is still tracked on the mix.
  }
  // Audio without channels takes neither branch and keeps the default hum result.
  if (tracked) {
    out.hum = std::move(*tracked);
  } else if (!audio.channels.empty()) {
    // The imprint test's gates stopped its tracker; the grid check still gets the tracker's answer.
    out.hum = imprints::track_mains_hum(imprints::mix_to_mono(audio.channels), audio.sample_rate, config);
  }
  return out;
}

std::string sha256_hex_of_parts(std::span<const std::string> parts) {
  core::Sha256 hash;
  for (const std::string& part : parts) {
    hash.update(part);
    // The zero byte ends each part, so {"ab", "c"} and {"a", "bc"} hash differently. The length 1
    // is needed because "\0" read as a C string would be empty.
    hash.update(std::string_view("\0", 1));
  }
  const core::Digest256 digest = hash.finish();
  return core::to_hex(digest);
}

std::vector<ReportImprint> imprint_entries(const std::optional<imprints::ImprintReport>& report) {
  std::vector<ReportImprint> out;
  // No report and a report without findings both give an empty list; otherwise the entries keep
  // the findings' order.
  if (!report) return out;
  for (const imprints::ImprintFinding& f : report->findings) {
    ReportImprint e;
    e.imprint_signature = f.signature;
    e.imprint_system = f.system;
    e.imprint_outcome = std::string(imprints::outcome_name(f.outcome));
    e.reading = std::string(imprints::reading_name(f.reading));
    for (imprints::ChainPlace p : f.chain) e.chain.emplace_back(imprints::chain_place_name(p));
    e.detail = f.detail;
    e.also_from = f.also_from;
    out.push_back(std::move(e));
  }
  return out;
}

std::string report_timestamp(double x) {
  // NaN is written as the epoch.
  if (std::isnan(x)) x = 0;
  // Rounding down keeps the fraction from going negative before 1970: -0.25 becomes second -1 plus
  // 750 ms.
  const double whole = std::floor(x);
  auto seconds = core::saturating_cast<int64_t>(whole);
  const double fraction = x - whole;  // NaN for an infinity
  int64_t millis = std::isfinite(fraction) ? std::llround(fraction * 1000) : 0;
  // Rounding can reach a full second: 1.9996 gives 1000 ms and is carried to second 2, 0 ms. The
  // limit test keeps the increment from overflowing.
  if (millis >= 1000) {
    millis = 0;
    if (seconds < std::numeric_limits<int64_t>::max()) ++seconds;
  }
  return core::format_utc_text(seconds, millis);
}

TimeWindow window_strings(double start, double end) { return {report_timestamp(start), report_timestamp(end)}; }

std::string signature_id(SignatureKind kind, std::string_view emitter_id) {
  return prefixed("signature/") + std::string(signature_kind_name(kind)) + "/" + std::string(local_name(emitter_id));
}

GeocodeOutcome run_geocode(const GeocodeInput& input, const std::vector<ReferenceDataset>& datasets,
                           const GeocodeSettings& settings) {
  // The later steps rely on this check for finite times, a finite radius and from <= to.
  if (std::optional<ClaimError> refused = check_claim(input.claim)) return *refused;
  const Claim& claim = *input.claim;
  ClaimState state;
  const std::string identity = recording_identity(input);
  const double duration = add_imprints(state, input, settings);
  add_recording(state, input, identity, duration);
  add_claim(state, claim, identity);
  // The margin widens only the searched span; coverage is still tested against the claimed window
  // itself.
  state.span = {claim.from - settings.search_margin_s, claim.to + settings.search_margin_s};
  add_coverage(state, claim, datasets);
  // Needs the report id, so it must come after add_claim.
  state.first_frame_node = state.report.id + "/node/first-frame";
  state.ut1_node = state.report.id + "/node/ut1-minus-utc";
  run_claim_systems(state, input, claim, settings);
  state.report.received_at = report_timestamp(claim.received_at);
  // A member of a local is not moved implicitly on return, so without std::move the whole report
  // would be copied.
  return std::move(state.report);
}

}  // namespace orv::geocode
