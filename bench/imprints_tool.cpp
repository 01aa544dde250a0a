// Runs the audio imprint analysis of one file stage by stage, as analyse_audio_imprints does,
// and prints each stage's time, the decoded samples' size and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "imprints/audio_tests.hpp"
#include "imprints/decode.hpp"
#include "imprints/report.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 when decoding fails, so a script can tell them
// apart.
int main(int argc, char** argv) {
  using namespace orv::imprints;
  if (argc != 2) {
    std::fprintf(stderr, "usage: orv_imprints_tool FILE\n");
    return 2;
  }
  const ImprintsConfig config;
  // Runs from before the decode to the last finding, so the total also includes the small cost of
  // printing between stages.
  const auto all = Clock::now();
  auto t = Clock::now();
  auto decoded = decode_audio_file(argv[1]);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().c_str());
    return 1;
  }
  const DecodedAudio& audio = *decoded;
  std::printf("decode_ms %.1f\n", ms_since(t));
  // The first channel's length stands for the whole recording, in the duration here and in the
  // decoded size below.
  const size_t length = audio.channels.front().size();
  const double duration = static_cast<double>(length) / audio.sample_rate;

  t = Clock::now();
  // Mixed once and used by both the hum and the bandwidth stages, so neither of their times
  // includes it.
  const std::vector<float> mono = mix_to_mono(audio.channels);
  std::printf("mix_ms %.1f\n", ms_since(t));
  t = Clock::now();
  MainsHumTest hum = mains_hum_test(mono, duration, audio.sample_rate, config);
  std::printf("hum_ms %.1f\n", ms_since(t));
  t = Clock::now();
  // Counted ahead of the three findings that take it as input; its cost shows on its own line.
  const NonFiniteSamples non_finite = count_non_finite(audio.channels);
  std::printf("non_finite_ms %.1f\n", ms_since(t));
  t = Clock::now();
  ImprintFinding floor = noise_floor_finding(audio, config, non_finite);
  std::printf("noise_floor_ms %.1f\n", ms_since(t));
  t = Clock::now();
  ImprintFinding band = bandwidth_finding(mono, audio.sample_rate, config, non_finite.all);
  std::printf("bandwidth_ms %.1f\n", ms_since(t));
  t = Clock::now();
  ImprintFinding stereo = stereo_field_finding(audio, config, non_finite);
  std::printf("stereo_ms %.1f\n", ms_since(t));
  std::printf("total_ms %.1f\n", ms_since(all));

  for (const ImprintFinding* f : {&floor, &band, &hum.finding, &stereo})
    std::printf("# %s %s: %s\n", f->signature.c_str(), std::string(reading_name(f->reading)).c_str(),
                f->detail.c_str());
  // Four bytes per sample and channel: an hour of 48 kHz stereo is 1,382,400,000 bytes.
  const double decoded_bytes = static_cast<double>(length) * static_cast<double>(audio.channels.size()) * 4.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, hence the 1024.
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("decoded_bytes %.0f\n", decoded_bytes);
  std::printf("peak_rss_bytes %.0f\n", peak);
  std::printf("peak_ratio %.2f\n", peak / decoded_bytes);
  return 0;
}
