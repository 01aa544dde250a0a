#pragma once
// The report of the audio imprint analysis: four findings, the grid areas whose nominal
// frequency matches the hum, and the element explanations of what is absent.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/basis.hpp"
#include "core/json.hpp"
#include "imprints/decode.hpp"
#include "imprints/findings.hpp"
#include "imprints/hum.hpp"
#include "imprints/settings.hpp"

namespace orv::imprints {

struct ImprintRecording {
  std::string name;
  std::optional<std::string> sha256;
  double rate_hz = 0;
  uint64_t channels = 0;
  double duration_s = 0;  // samples of the first channel over the rate
  std::optional<std::string> codec;
};

struct GridArea {
  std::string name;
  double nominal_hz = 0;
  Basis basis = Basis::Stated;
};

enum class ClaimStatus : uint8_t { Consistent, Contradicted, Undecided };

// Part of the format; nothing fills it yet.
struct ImprintClaim {
  std::string area;
  ClaimStatus claim_status = ClaimStatus::Undecided;
  std::string detail;
};

struct ImprintReport {
  std::string engine;
  ImprintRecording recording;
  std::vector<ImprintFinding> findings;  // noise_floor, bandwidth, mains_hum, spatial_field
  std::vector<GridArea> areas;
  std::optional<ImprintClaim> claim;
  std::vector<ElementExplanation> elements;
  std::string scope;
};

inline constexpr std::string_view kImprintsEngine = "orv-imprints 0.1.0";
extern const std::string_view kImprintsScope;

// The synchronous grid areas of 50 and 60 Hz, in list order.
std::span<const std::string_view> grid_area_names_50hz();
std::span<const std::string_view> grid_area_names_60hz();
// The areas of a best hum track's nominal frequency: within 1 Hz of 50 or 60, else none.
std::vector<GridArea> grid_areas_for(double nominal_hz);

// Runs the four tests on the audio. Never fails on the audio's content; channels of unequal
// length are a caller's defect (std::logic_error).
ImprintReport analyse_audio_imprints(const DecodedAudio& audio, std::string_view name,
                                     const std::optional<std::string>& sha256, const ImprintsConfig& config);

// The report with the tracker's result its mains-hum test rests on (none when a gate
// stopped the tracker), for callers that match the hum track further.
struct TrackedImprintReport {
  ImprintReport report;
  std::optional<HumTrackResult> tracked;
};
TrackedImprintReport analyse_audio_imprints_tracked(const DecodedAudio& audio, std::string_view name,
                                                    const std::optional<std::string>& sha256,
                                                    const ImprintsConfig& config);

// Objects list their members by name; sha256, codec and claim are left out when absent; a
// number that is not finite is null in the value itself.
core::Json report_to_json(const ImprintReport& report);

}  // namespace orv::imprints
