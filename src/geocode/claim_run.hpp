#pragma once
// The claim test run: one recording, one claimed place and window, the
// workspace's reference datasets; everything found comes back as one report.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "geocode/enf.hpp"
#include "geocode/report.hpp"
#include "geocode/sky_sweep.hpp"
#include "imprints/decode.hpp"
#include "imprints/hum.hpp"
#include "imprints/report.hpp"
#include "imprints/settings.hpp"

namespace orv::geocode {

inline constexpr std::string_view kUrnPrefix = "urn:x-orv:";
inline constexpr std::string_view kSolarDatasetId = "urn:x-orv:dataset/solar-ephemeris-noaa";
inline constexpr std::string_view kEarthRotationDatasetId = "urn:x-orv:dataset/earth-rotation-iau";

struct Claim {
  double lon = 0;       // degrees east
  double lat = 0;       // degrees north
  double radius_m = 0;  // around (lat, lon)
  double from = 0;      // Unix seconds, earliest first frame
  double to = 0;        // Unix seconds, latest first frame
  std::optional<std::string> claimed_by;
  double received_at = 0;  // Unix seconds
};

struct ImageChannel {
  std::optional<double> rate_hz;
};

// The imprint report and hum track of one decoded audio. Both are fixed by the
// samples, so a caller that has them already may hand them in.
struct ClaimAudioAnalysis {
  std::optional<imprints::ImprintReport> report;
  imprints::HumTrackResult hum;
};
ClaimAudioAnalysis analyse_claim_audio(const imprints::DecodedAudio& audio, std::string_view name,
                                       const std::optional<std::string>& media_id,
                                       const imprints::ImprintsConfig& config);

struct GeocodeInput {
  std::optional<Claim> claim;
  std::optional<std::string> media_id;  // the caller's identity of the media
  std::optional<std::string> media_type;
  std::optional<std::string> name;
  std::shared_ptr<const imprints::DecodedAudio> audio;
  // When set, the analysis of `audio` (made by analyse_claim_audio with this
  // input's name, media id and the settings' imprints); the run makes it otherwise.
  std::shared_ptr<const ClaimAudioAnalysis> analysis;
  std::optional<double> duration_s;  // when no audio is given
  std::optional<ImageChannel> image_channel;
  std::vector<ShadowBearing> shadow_bearings;
  std::vector<StarBearing> star_bearings;
  std::optional<std::pair<double, double>> device_clock;  // UTC of the first frame by the device
  // The folder whose files the checks may read; the datasets' distributions
  // are expected confined to it already (confine_dataset_distributions).
  std::string workspace;
};

struct ClaimError {
  enum class Kind { Missing, Malformed };
  Kind kind = Kind::Missing;
  std::string reason;  // for Malformed
};
// "a claim (place, radius and window) is required", "the claim is malformed: {}".
std::string claim_error_display(const ClaimError& error);

struct GeocodeSettings {
  double search_margin_s = 3600;
  imprints::ImprintsConfig imprints;
  EnfSettings enf;
  ShadowSettings shadow;
  StarSettings stars;
};

using GeocodeOutcome = std::variant<GeocodeReport, ClaimError>;

// Never throws on its inputs' content; the claim check is its only failure.
GeocodeOutcome run_geocode(const GeocodeInput& input, const std::vector<ReferenceDataset>& datasets,
                           const GeocodeSettings& settings);

// SHA-256 over every part followed by one zero byte, as 64 lower-case hex digits.
std::string sha256_hex_of_parts(std::span<const std::string> parts);
std::vector<ReportImprint> imprint_entries(const std::optional<imprints::ImprintReport>& report);
// Both ends in the report's time form.
TimeWindow window_strings(double start, double end);
// The report's time text: floor seconds and rounded milliseconds; NaN counts as 0,
// values past the 64-bit range saturate.
std::string report_timestamp(double x);
// Positions of the excluded solutions of the node, in list order.
std::vector<size_t> excluded_solution_indices(std::span<const Solution> solutions, std::string_view node_id);

// What defines a check system; its id is the digest of this text.
std::string system_defining_text(std::string_view name, std::span<const SystemParameter> parameters,
                                 std::span<const std::string> datasets, std::string_view signature,
                                 NodeQuantity target);
std::string system_id(std::string_view defining_text);

}  // namespace orv::geocode
