// Fuzz target: any bytes through the audio decoder (our AVIO callbacks, the probe and
// track choice, the decode loop and the sample conversion).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imprints/decode_source.hpp"
#include "imprints/sample_budget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small input can expand to gigabytes of samples; the budget turns that into its message.
  static const bool budget = [] {
    orv::imprints::SampleBudget::set_limit_for_tests(uint64_t{16} << 20);
    return true;
  }();
  (void)budget;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = orv::imprints::decode_audio_bytes(bytes, "");
  if (r.ok()) {
    // The invariant every user relies on: channels present, non-empty, of equal length.
    const auto& ch = r->channels;
    if (ch.empty() || ch.front().empty()) __builtin_trap();
    for (const auto& c : ch)
      if (c.size() != ch.front().size()) __builtin_trap();
    auto mono = orv::imprints::mix_to_mono(ch);
    if (mono.size() != ch.front().size()) __builtin_trap();
  }
  return 0;
}
