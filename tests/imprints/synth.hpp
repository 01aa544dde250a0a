#pragma once
// Synthetic recordings for the imprint tests, made in code so every truth is known.
#include <fftw3.h>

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

// Noise whose spectrum is flat from lo_hz to hi_hz and exactly zero outside (before the
// rounding to float): random bins through one inverse transform, scaled to the given RMS.
inline std::vector<float> band_limited_noise(size_t n, double rate, double lo_hz, double hi_hz, double rms,
                                             uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> dist(0.0, 1.0);
  const size_t bins = n / 2 + 1;
  fftw_complex* spectrum = fftw_alloc_complex(bins);
  double* out = fftw_alloc_real(n);
  for (size_t k = 0; k < bins; ++k) {
    const double f = static_cast<double>(k) * rate / static_cast<double>(n);
    const bool in_band = f >= lo_hz && f <= hi_hz;
    const double re = dist(rng), im = dist(rng);
    spectrum[k][0] = in_band ? re : 0.0;
    spectrum[k][1] = in_band ? im : 0.0;
  }
  fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum, out, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  double sq = 0;
  for (size_t i = 0; i < n; ++i) sq += out[i] * out[i];
  const double scale = sq > 0 ? rms / std::sqrt(sq / static_cast<double>(n)) : 0.0;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(out[i] * scale);
  fftw_free(spectrum);
  fftw_free(out);
  return x;
}

// Mains hum whose fundamental wanders as nominal + wander * sin(2 pi t / period), with
// harmonics 1..levels.size() at the given amplitudes, their phases locked to the fundamental's.
inline void add_hum(std::vector<float>& x, double rate, double nominal, double wander_hz, double period_s,
                    const std::vector<double>& levels) {
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 0;
    for (size_t k = 0; k < levels.size(); ++k) v += levels[k] * std::sin(static_cast<double>(k + 1) * phase);
    x[i] += static_cast<float>(v);
    const double t = static_cast<double>(i) / rate;
    const double f = nominal + wander_hz * std::sin(2 * std::numbers::pi * t / period_s);
    phase = std::fmod(phase + 2 * std::numbers::pi * f / rate, 2 * std::numbers::pi);
  }
}

inline DecodedAudio audio(std::vector<std::vector<float>> channels, double rate) {
  DecodedAudio a;
  a.channels = std::move(channels);
  a.sample_rate = rate;
  return a;
}

}  // namespace orv::imprints::synth
