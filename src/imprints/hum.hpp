#pragma once
// The mains-hum tracker: the hum at 50 and 60 Hz and their harmonics, frame by frame.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imprints/dsp.hpp"
#include "imprints/settings.hpp"

namespace orv::imprints {

// One kept frame.
struct HumPoint {
  double time_s = 0.0;        // centre of the frame, seconds from the first sample
  double frequency_hz = 0.0;  // the fundamental the frame implies (peak / harmonic)
  double snr_median_db = 0.0; // peak against the median of offsets 0.5 Hz or more away
  double snr_peak_db = 0.0;   // peak against the largest of those offsets
  double power = 0.0;         // squared magnitude of the windowed transform (relative)
};

// One harmonic's track.
struct HumTrack {
  std::vector<HumPoint> points;  // kept frames, in time order
  double nominal_hz = 0.0;       // 50 or 60
  double continuity = 0.0;       // share of adjacent kept frames moving at most max_step_hz
  uint32_t harmonic = 1;         // 1 for the fundamental
};

struct HumTrackResult {
  std::vector<HumTrack> others;  // other qualified harmonics of the best track's nominal
  std::optional<HumTrack> best;  // the best candidate, when it qualifies
  uint64_t best_points = 0;      // kept frames of the best candidate, qualified or not
  uint64_t frames = 0;           // the most frames any candidate analysed
};

// Tracks the hum of a mono signal sampled at `sample_rate` Hz. Never fails.
HumTrackResult track_mains_hum(std::span<const float> samples, double sample_rate, const ImprintsConfig& config);

}  // namespace orv::imprints
