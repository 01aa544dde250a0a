// The tracker on synthetic hum whose true frequency is known at every instant.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "imprints/hum.hpp"
#include "imprints/hum_candidates.hpp"

namespace orv::imprints {
namespace {

constexpr double kPi = std::numbers::pi;

struct Wander {
  // delta(t) = sum of a_k sin(2 pi t / T_k), Hz; its integral is known in closed form.
  std::vector<std::pair<double, double>> terms;  // (a_k, T_k)
  double at(double t) const {
    double d = 0;
    for (auto [a, T] : terms) d += a * std::sin(2 * kPi * t / T);
    return d;
  }
  double integral(double t) const {
    double v = 0;
    for (auto [a, T] : terms) v += a * T / (2 * kPi) * (1 - std::cos(2 * kPi * t / T));
    return v;
  }
};

struct Hum {
  double fs = 8000;
  double seconds = 60;
  double f0 = 50;
  Wander wander;
  std::vector<double> amplitudes;  // per harmonic, peak
  double noise_rms = 0;
  uint32_t seed = 7;
};

// x(t) = sum_h a_h sin(h * 2 pi (f0 t + integral of delta)) + Gaussian noise.
std::vector<float> synthesise(const Hum& h) {
  size_t n = static_cast<size_t>(h.fs * h.seconds);
  std::vector<float> x(n);
  std::mt19937 rng(h.seed);
  std::normal_distribution<double> noise(0.0, h.noise_rms);
  for (size_t m = 0; m < n; ++m) {
    double t = static_cast<double>(m) / h.fs;
    double phase = 2 * kPi * (h.f0 * t + h.wander.integral(t));
    double v = 0;
    for (size_t k = 0; k < h.amplitudes.size(); ++k) v += h.amplitudes[k] * std::sin(static_cast<double>(k + 1) * phase);
    x[m] = static_cast<float>(v + noise(rng));
  }
  return x;
}

// The true fundamental averaged over the frame around `t`, Hann-weighted like the frame.
double true_frequency(const Hum& h, double t, const ImprintsConfig& cfg) {
  const int steps = 400;
  double sum = 0, wsum = 0;
  for (int i = 0; i <= steps; ++i) {
    double u = static_cast<double>(i) / steps;
    double w = 0.5 * (1 - std::cos(2 * kPi * u));
    sum += w * (h.f0 + h.wander.at(t + (u - 0.5) * cfg.window_s));
    wsum += w;
  }
  return sum / wsum;
}

// Hum with slow wander, real harmonics and noise 30 dB or more below the hum.
TEST(TrackMainsHumPhysics, FollowsWanderingHumWithinOneMillihertz) {
  for (double f0 : {50.0, 60.0}) {
    for (double snr_db : {30.0, 40.0}) {
      Hum h;
      h.f0 = f0;
      h.wander.terms = {{0.015, 47.0}, {0.006, 11.0}};
      h.amplitudes = {0.1, 0.05, 0.03};
      double hum_rms = 0.1 / std::sqrt(2.0);
      h.noise_rms = hum_rms * std::pow(10.0, -snr_db / 20);
      auto x = synthesise(h);
      ImprintsConfig cfg;
      auto r = track_mains_hum(x, h.fs, cfg);
      std::string what = std::to_string(f0) + " Hz at " + std::to_string(snr_db) + " dB";
      ASSERT_TRUE(r.best.has_value()) << what;
      EXPECT_EQ(r.best->nominal_hz, f0) << what;
      EXPECT_GE(r.best->continuity, 0.95) << what;
      EXPECT_EQ(r.best->points.size(), r.frames) << what;
      std::vector<const HumTrack*> tracks = {&*r.best};
      for (const auto& o : r.others) tracks.push_back(&o);
      for (const auto* t : tracks)
        for (const auto& p : t->points)
          ASSERT_NEAR(p.frequency_hz, true_frequency(h, p.time_s, cfg), 1e-3)
              << what << " harmonic " << t->harmonic << " at " << p.time_s;
    }
  }
}

// A clean hum without harmonics must not let the other nominal's harmonics qualify by
// folding into their ranges.
TEST(TrackMainsHumPhysics, CleanSixtyHertzHumGivesOneQualifiedCandidate) {
  for (double fs : {8000.0, 44100.0}) {
    Hum h;
    h.fs = fs;
    h.seconds = 120;
    h.f0 = 60;
    h.wander.terms = {{0.02, 37.0}};
    h.amplitudes = {std::pow(10.0, -30.0 / 20)};
    h.noise_rms = std::pow(10.0, -90.0 / 20);
    h.seed = 11;
    auto x = synthesise(h);
    ImprintsConfig cfg;
    auto candidates = hum_candidates(x, fs, cfg);
    ASSERT_EQ(candidates.size(), 8u);
    int qualified = 0;
    for (const auto& c : candidates) {
      if (!c.qualifies) continue;
      ++qualified;
      EXPECT_EQ(c.nominal_hz, 60.0) << fs;
      EXPECT_EQ(c.harmonic, 1u) << fs;
    }
    EXPECT_EQ(qualified, 1) << fs;
    auto r = track_mains_hum(x, fs, cfg);
    ASSERT_TRUE(r.best.has_value());
    EXPECT_EQ(r.best->nominal_hz, 60.0);
    EXPECT_EQ(r.best->harmonic, 1u);
    EXPECT_TRUE(r.others.empty());
  }
}

}  // namespace
}  // namespace orv::imprints
