/*
 * Counts the NaN and infinite samples in decoded audio and words the finding for audio that has
 * some, so that a test can decline it instead of computing with such values.
 */
#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "imprints/audio_tests.hpp"

namespace orv::imprints {

uint64_t count_non_finite(std::span<const float> samples) {
  uint64_t n = 0;
  for (float v : samples) n += std::isfinite(v) ? 0 : 1;
  return n;
}

NonFiniteSamples count_non_finite(const std::vector<std::vector<float>>& channels) {
  NonFiniteSamples counted;
  for (size_t c = 0; c < channels.size(); ++c) {
    const uint64_t n = count_non_finite(std::span<const float>(channels[c]));
    counted.all += n;
    // Per-channel counts of 0, 2 and 5 give 7 in all and 2 in first_two.
    if (c < 2) counted.first_two += n;
  }
  return counted;
}

ImprintFinding non_finite_finding(std::string_view element, std::string_view method, uint64_t count) {
  return make_imprint_finding(element, method, ImprintOutcome::PreconditionUnmet, ImprintReading::Open,
                              fmt::format("the audio holds {} samples that are not finite numbers", count));
}

// An empty channel list passes, since front() is reached only inside the loop.
void require_equal_channel_lengths(const std::vector<std::vector<float>>& channels) {
  for (const auto& ch : channels)
    if (ch.size() != channels.front().size())
      throw std::logic_error("the channels of the decoded audio differ in length");
}

}  // namespace orv::imprints
