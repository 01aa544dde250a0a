#pragma once
// Recordings for the reader tests: WAVE files written here from synthetic
// signals whose truth is known, other formats encoded by ffmpeg.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/sha256.hpp"
#include "imprints/audio_fixtures.hpp"
#include "platform/file_digest.hpp"
#include "studio/readers/reader.hpp"
#include "studio/structure/file_entry.hpp"

namespace orv::studio::testing {

inline double dbfs(double db) { return std::pow(10.0, db / 20.0); }

// WAVE files are written by the imprint tests' own helpers.
using imprints::testing::put_le;

// 16-bit PCM WAVE bytes of the channels (all of one length), clipped to full scale.
inline std::string wav_s16(const std::vector<std::vector<double>>& channels, uint32_t rate) {
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  const uint16_t n = static_cast<uint16_t>(channels.size());
  std::string data;
  data.reserve(frames * n * 2);
  for (size_t i = 0; i < frames; ++i)
    for (const auto& ch : channels) {
      double s = std::fmax(-1.0, std::fmin(1.0, ch[i]));
      put_le(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))), 2);
    }
  return imprints::testing::wav_bytes(1, 16, n, rate, data);
}

// 32-bit float WAVE bytes of the channels, every sample as it is (NaN and infinities too).
inline std::string wav_f32(const std::vector<std::vector<float>>& channels, uint32_t rate) {
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::string data;
  data.reserve(frames * channels.size() * 4);
  for (size_t i = 0; i < frames; ++i)
    for (const auto& ch : channels) {
      uint32_t bits;
      std::memcpy(&bits, &ch[i], 4);
      put_le(data, bits, 4);
    }
  return imprints::testing::wav_bytes(3, 32, static_cast<uint16_t>(channels.size()), rate, data);
}

inline std::vector<double> noise(size_t n, double rms, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> dist(0.0, rms);
  std::vector<double> out(n);
  for (double& v : out) v = dist(rng);
  return out;
}

// Grid hum: a fundamental wandering by ±wander_hz around nominal over a 40 s
// period, harmonics at the given levels with phases locked to it.
inline void add_hum(std::vector<double>& x, double rate, double nominal, double wander_hz,
                    const std::vector<double>& levels) {
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 0;
    for (size_t k = 0; k < levels.size(); ++k) v += levels[k] * std::sin(static_cast<double>(k + 1) * phase);
    x[i] += v;
    const double t = static_cast<double>(i) / rate;
    const double f = nominal + wander_hz * std::sin(2 * std::numbers::pi * t / 40.0);
    phase = std::fmod(phase + 2 * std::numbers::pi * f / rate, 2 * std::numbers::pi);
  }
}

// Mono 50 or 60 Hz hum at -30 dBFS with 2nd and 3rd harmonics 10 dB down over -70 dBFS noise.
inline std::vector<std::vector<double>> hum_channels(double nominal, double rate, double seconds) {
  std::vector<double> x = noise(static_cast<size_t>(rate * seconds), dbfs(-70), 7);
  const double a = dbfs(-30);
  add_hum(x, rate, nominal, 0.02, {a, a * dbfs(-10), a * dbfs(-10)});
  return {std::move(x)};
}

// The context of a workspace file as record assembly builds it.
inline ReaderContext context_for(const std::string& workspace, const std::string& path) {
  ReaderContext c;
  auto entry = build_file_entry(workspace, path);
  if (entry) c.file = *entry;
  c.path = path;
  c.workspace = workspace;
  auto digest = platform::sha256_file_hex(path);
  if (digest) c.sha256 = *digest;
  return c;
}

}  // namespace orv::studio::testing
