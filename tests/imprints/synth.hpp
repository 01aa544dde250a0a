#pragma once
// Synthetic recordings for the imprint tests, made in code so every truth is known.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "imprints/decode.hpp"

namespace orv::imprints::synth {

inline double dbfs(double db) { return std::pow(10.0, db / 20.0); }

// Gaussian noise of the given RMS.
inline std::vector<float> noise(size_t n, double rms, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> dist(0.0, rms);
  std::vector<float> out(n);
  for (float& v : out) v = static_cast<float>(dist(rng));
  return out;
}

inline void add_tone(std::vector<float>& x, double rate, double hz, double amplitude, double phase = 0.0) {
  for (size_t i = 0; i < x.size(); ++i)
    x[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
}

// A windowed-sinc low-pass (Blackman, odd length) applied in place; cutoff in Hz.
inline std::vector<float> low_pass(const std::vector<float>& x, double rate, double cutoff, size_t taps = 511) {
  std::vector<double> h(taps);
  const double fc = cutoff / rate;
  const double mid = static_cast<double>(taps - 1) / 2;
  double sum = 0;
  for (size_t i = 0; i < taps; ++i) {
    const double t = static_cast<double>(i) - mid;
    const double sinc = t == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(taps - 1);
    h[i] = sinc * (0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a));
    sum += h[i];
  }
  std::vector<float> out(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double acc = 0;
    for (size_t i = 0; i < taps; ++i) {
      const ptrdiff_t m = static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(i) + static_cast<ptrdiff_t>(mid);
      if (m >= 0 && m < static_cast<ptrdiff_t>(x.size())) acc += h[i] * x[static_cast<size_t>(m)];
    }
    out[n] = static_cast<float>(acc / sum);
  }
  return out;
}

inline DecodedAudio audio(std::vector<std::vector<float>> channels, double rate) {
  DecodedAudio a;
  a.channels = std::move(channels);
  a.sample_rate = rate;
  return a;
}

}  // namespace orv::imprints::synth
