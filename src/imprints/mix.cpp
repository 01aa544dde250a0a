/*
 * Averages the channels into one, sample by sample; the first channel sets the length, so longer
 * ones are cut there.
 */
#include "imprints/decode.hpp"

namespace orv::imprints {

std::vector<float> mix_to_mono(const std::vector<std::vector<float>>& channels) {
  if (channels.empty() || channels.front().empty()) return {};
  size_t n = channels.front().size();
  float count = static_cast<float>(channels.size());
  std::vector<float> out(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    float sum = channels[0][i];
    for (size_t c = 1; c < channels.size(); ++c) {
      const auto& ch = channels[c];
      sum += i < ch.size() ? ch[i] : 0.0f;  // past a short channel: silence
    }
    // Short channels still count in the divisor: 0.8 against silence gives 0.4.
    out[i] = sum / count;
  }
  return out;
}

}  // namespace orv::imprints
