#include "imprints/hum.hpp"

namespace orv::imprints {

HumTrackResult track_mains_hum(std::span<const float> samples, double sample_rate, const ImprintsConfig& config) {
  return {};
}

}  // namespace orv::imprints
