#pragma once
// Synthetic grid records and hum tracks with a known start, for the matching tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geocode/datasets.hpp"
#include "geocode/enf.hpp"
#include "imprints/findings.hpp"
#include "imprints/hum.hpp"

namespace orv::geocode::testing {

using Rows = std::vector<std::pair<double, double>>;  // Unix seconds, Hz

// Box-Muller on a fixed engine, so every library gives the same numbers.
class Gauss {
 public:
  explicit Gauss(uint64_t seed) : rng_(seed) {}
  double operator()() {
    const double u1 = (static_cast<double>(rng_() >> 11) + 1) / 9007199254740993.0;
    const double u2 = static_cast<double>(rng_() >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
  }

 private:
  std::mt19937_64 rng_;
};

// An Ornstein-Uhlenbeck grid frequency sampled every `step_s`: stationary
// spread `spread_hz` about `nominal_hz`, correlation time `tau_s`.
inline Rows ou_record(uint64_t seed, double start, size_t rows, double step_s = 1, double nominal_hz = 50,
                      double spread_hz = 0.02, double tau_s = 30) {
  Gauss g(seed);
  const double phi = std::exp(-step_s / tau_s);
  const double kick = spread_hz * std::sqrt(1 - phi * phi);
  Rows r;
  double x = spread_hz * g();
  for (size_t i = 0; i < rows; ++i) {
    r.emplace_back(start + step_s * static_cast<double>(i), nominal_hz + x);
    x = phi * x + kick * g();
  }
  return r;
}

// The record, linearly interpolated, under a fine Hann window of `frame_s`
// centred on t: what one tracker frame sees.
inline double frame_average(const Rows& r, double t, double frame_s) {
  const int taps = 400;
  double sum = 0, total = 0;
  for (int k = 0; k <= taps; ++k) {
    const double u = t - frame_s / 2 + frame_s * k / taps;
    auto it = std::lower_bound(r.begin(), r.end(), std::make_pair(u, -HUGE_VAL));
    if (it == r.begin() || it == r.end()) continue;
    const auto& [t1, v1] = *it;
    const auto& [t0, v0] = *(it - 1);
    const double v = v0 + (v1 - v0) * (u - t0) / (t1 - t0);
    const double w = (1 - std::cos(2 * std::numbers::pi * k / taps)) / 2;
    sum += w * v;
    total += w;
  }
  return sum / total;
}

// A track of `count` frames one hop apart, as if the recording began at `start`.
inline imprints::HumTrack track_from(const Rows& r, double start, size_t count, double noise_hz, uint64_t seed,
                                     double hop_s = 1, double first_s = 2, double nominal_hz = 50) {
  Gauss g(seed);
  imprints::HumTrack track;
  track.nominal_hz = nominal_hz;
  track.harmonic = 1;
  track.continuity = 1;
  for (size_t k = 0; k < count; ++k) {
    const double t = first_s + hop_s * static_cast<double>(k);
    imprints::HumPoint p;
    p.time_s = t;
    p.frequency_hz = frame_average(r, start + t, 4) + noise_hz * g();
    // The SNR a real frame with this scatter would show (0.1 Hz / √ρ at 4 s).
    p.snr_median_db = noise_hz > 0 ? 20 * std::log10(0.1 / noise_hz) : 60;
    track.points.push_back(p);
  }
  return track;
}

inline imprints::ImprintFinding hum_finding(imprints::ImprintOutcome outcome = imprints::ImprintOutcome::Reading,
                                            imprints::ImprintReading reading = imprints::ImprintReading::Present) {
  imprints::ImprintFinding f;
  f.signature = "mains_hum";
  f.outcome = outcome;
  f.reading = reading;
  f.detail = "hum of 50 Hz";
  return f;
}

// What the grid check is given of a recording with this track and a present hum.
inline EnfAudio audio_of(imprints::HumTrack track) {
  EnfAudio a;
  a.track = std::move(track);
  a.finding = hum_finding();
  return a;
}

// A dataset whose distribution is a local grid-frequency CSV at `path`
// (the benches share it).
inline ReferenceDataset grid_dataset(const std::string& path, std::string id = "urn:test:grid") {
  ReferenceDataset d;
  d.id = std::move(id);
  DatasetDistribution::Local local;
  local.path = path;
  local.format = DatasetFormat::of(DatasetFormat::Kind::GridFrequencyCsv);
  d.distribution = DatasetDistribution{local};
  return d;
}


std::string write_grid_csv(const std::string& path, const Rows& rows, const char* header = "timestamp,frequency_hz");

}  // namespace orv::geocode::testing
