#pragma once
// Every candidate the hum tracker weighs, in the order it makes them (50 Hz h = 1, 2, …,
// then 60 Hz), for tests that look past the chosen track.
#include <limits>

#include "imprints/hum.hpp"

namespace orv::imprints {

struct HumCandidate {
  std::vector<HumPoint> points;  // kept points
  double nominal_hz = 0;
  uint64_t frames = 0;  // frames analysed
  double continuity = 0;
  double median_log_power = std::numeric_limits<double>::quiet_NaN();
  uint32_t harmonic = 1;
  bool qualifies = false;
};

std::vector<HumCandidate> hum_candidates(std::span<const float> samples, double sample_rate,
                                         const ImprintsConfig& config);

}  // namespace orv::imprints
