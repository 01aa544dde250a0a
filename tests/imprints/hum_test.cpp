#include "imprints/hum.hpp"
#include "imprints/hum_candidates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace orv::imprints {
namespace {

constexpr double kPi = std::numbers::pi;

// Tones of the given frequencies and amplitudes, phase computed in double.
std::vector<float> tones(double fs, double seconds, std::initializer_list<std::pair<double, double>> parts) {
  size_t n = static_cast<size_t>(fs * seconds);
  std::vector<float> x(n);
  for (size_t m = 0; m < n; ++m) {
    double t = static_cast<double>(m) / fs, v = 0;
    for (auto [f, a] : parts) v += a * std::sin(2 * kPi * f * t);
    x[m] = static_cast<float>(v);
  }
  return x;
}

TEST(TrackMainsHum, PureFiftyHertzTone) {
  auto x = tones(8000, 10, {{50.0, 0.5}});
  auto r = track_mains_hum(x, 8000, ImprintsConfig{});
  EXPECT_EQ(r.frames, 7u);
  ASSERT_TRUE(r.best.has_value());
  EXPECT_EQ(r.best->nominal_hz, 50.0);
  EXPECT_EQ(r.best->harmonic, 1u);
  EXPECT_EQ(r.best_points, 7u);
  ASSERT_EQ(r.best->points.size(), 7u);
  EXPECT_EQ(r.best->points[0].time_s, 1.9999375);
  EXPECT_EQ(r.best->continuity, 1.0);
  for (size_t i = 0; i < r.best->points.size(); ++i) {
    const auto& p = r.best->points[i];
    EXPECT_NEAR(p.frequency_hz, 50.0, 1e-4);
    EXPECT_DOUBLE_EQ(p.time_s, 1.9999375 + static_cast<double>(i));
  }
}

TEST(TrackMainsHum, FundamentalAndSecondHarmonicOffNominal) {
  auto x = tones(8000, 10, {{50.1, 0.5}, {100.2, 0.25}});
  ImprintsConfig cfg;
  cfg.harmonics = 2;
  auto r = track_mains_hum(x, 8000, cfg);
  ASSERT_TRUE(r.best.has_value());
  EXPECT_EQ(r.best->nominal_hz, 50.0);
  EXPECT_EQ(r.best->harmonic, 1u);
  ASSERT_EQ(r.others.size(), 1u);
  EXPECT_EQ(r.others[0].nominal_hz, 50.0);
  EXPECT_EQ(r.others[0].harmonic, 2u);
  for (const auto* t : {&*r.best, &r.others[0]}) {
    EXPECT_EQ(t->points.size(), 7u);
    EXPECT_EQ(t->continuity, 1.0);
    for (const auto& p : t->points) EXPECT_NEAR(p.frequency_hz, 50.1, 1e-3);
  }
}

TEST(TrackMainsHum, CandidatesComeInNominalThenHarmonicOrder) {
  auto x = tones(8000, 10, {{50.1, 0.5}, {100.2, 0.25}});
  auto c = hum_candidates(x, 8000, ImprintsConfig{});
  ASSERT_EQ(c.size(), 8u);
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].nominal_hz, i < 4 ? 50.0 : 60.0);
    EXPECT_EQ(c[i].harmonic, i % 4 + 1);
    EXPECT_EQ(c[i].frames, 7u);
  }
  // Whatever of the tones folds into the 60 Hz candidates is far weaker (or kept nowhere).
  for (size_t i = 4; i < 8; ++i)
    EXPECT_FALSE(c[i].median_log_power >= c[0].median_log_power - 5) << "60 Hz h" << c[i].harmonic;
  // Near Nyquist only the harmonics whose search grid fits are made: at 400 Hz,
  // (f0 + 0.3) h + 2 < 200 keeps h = 1..3 of both nominals.
  auto low = hum_candidates(tones(400, 10, {{50.0, 0.5}}), 400, ImprintsConfig{});
  ASSERT_EQ(low.size(), 6u);
  EXPECT_EQ(low[2].harmonic, 3u);
  EXPECT_EQ(low[3].nominal_hz, 60.0);
}

TEST(TrackMainsHum, NothingToAnalyse) {
  struct Case {
    const char* what;
    double fs;
    double seconds;
  } cases[] = {
      {"shorter than one frame", 8000, 3.5},
      {"every harmonic above Nyquist", 100, 20},
      {"no samples", 8000, 0},
  };
  for (const auto& c : cases) {
    auto x = tones(c.fs, c.seconds, {{50.0, 0.5}});
    auto r = track_mains_hum(x, c.fs, ImprintsConfig{});
    EXPECT_FALSE(r.best.has_value()) << c.what;
    EXPECT_TRUE(r.others.empty()) << c.what;
    EXPECT_EQ(r.frames, 0u) << c.what;
    EXPECT_EQ(r.best_points, 0u) << c.what;
  }
}

TEST(TrackMainsHum, ZeroHarmonicsReadsAsTheFundamentalOnly) {
  // A strong second harmonic alone: with the fundamental only searched, nothing qualifies
  // at 100 Hz; with two harmonics it does.
  auto x = tones(8000, 10, {{100.0, 0.5}});
  ImprintsConfig cfg;
  cfg.harmonics = 0;
  auto one = track_mains_hum(x, 8000, cfg);
  cfg.harmonics = 1;
  auto also_one = track_mains_hum(x, 8000, cfg);
  EXPECT_EQ(one.best.has_value(), also_one.best.has_value());
  EXPECT_EQ(one.best_points, also_one.best_points);
  if (one.best) {
    EXPECT_EQ(one.best->harmonic, 1u);
  }
  cfg.harmonics = 2;
  auto two = track_mains_hum(x, 8000, cfg);
  ASSERT_TRUE(two.best.has_value());
  EXPECT_EQ(two.best->harmonic, 2u);
  EXPECT_EQ(two.best->nominal_hz, 50.0);
}

TEST(TrackMainsHum, OneAdjacentPairGivesNoContinuity) {
  // 6 s at 8 kHz: exactly three frames; a hop of 2 s makes two frames, one adjacent pair.
  auto x = tones(8000, 6, {{50.0, 0.5}});
  ImprintsConfig cfg;
  cfg.hop_s = 2.0;
  cfg.min_points = 1;
  cfg.min_continuity = 0.0;
  auto r = track_mains_hum(x, 8000, cfg);
  ASSERT_TRUE(r.best.has_value());
  EXPECT_EQ(r.best->points.size(), 2u);
  EXPECT_EQ(r.best->continuity, 0.0);
}

TEST(TrackMainsHum, BestThatDoesNotQualifyKeepsItsPointCount) {
  auto x = tones(8000, 10, {{50.0, 0.5}});
  ImprintsConfig cfg;
  cfg.min_points = 100;
  auto r = track_mains_hum(x, 8000, cfg);
  EXPECT_FALSE(r.best.has_value());
  EXPECT_TRUE(r.others.empty());
  EXPECT_EQ(r.best_points, 7u);
  EXPECT_EQ(r.frames, 7u);
}

TEST(TrackMainsHum, FullTieGoesToTheLaterCandidate) {
  // Silence: every candidate has no kept point and a NaN median; the last made (60 Hz h4) is best.
  std::vector<float> x(8000 * 10, 0.0f);
  ImprintsConfig cfg;
  cfg.min_points = 0;
  cfg.min_fraction = 0;
  cfg.min_continuity = 0;
  auto r = track_mains_hum(x, 8000, cfg);
  ASSERT_TRUE(r.best.has_value());
  EXPECT_EQ(r.best->nominal_hz, 60.0);
  EXPECT_EQ(r.best->harmonic, 4u);
  EXPECT_TRUE(r.best->points.empty());
  ASSERT_EQ(r.others.size(), 3u);
  for (uint32_t h = 1; h <= 3; ++h) EXPECT_EQ(r.others[h - 1].harmonic, h);
}

}  // namespace
}  // namespace orv::imprints

namespace orv::imprints {
namespace {

TEST(TrackMainsHum, NonFiniteSamplesKeepNoPoint) {
  // A float WAV may carry NaN and infinities; the frames they reach keep no point.
  auto x = tones(8000, 10, {{50.0, 0.5}});
  x[100] = std::numeric_limits<float>::quiet_NaN();
  x[40000] = std::numeric_limits<float>::infinity();
  auto r = track_mains_hum(x, 8000, ImprintsConfig{});
  EXPECT_EQ(r.frames, 7u);
  EXPECT_LT(r.best_points, 7u);
  if (r.best) {
    for (const auto& p : r.best->points) EXPECT_TRUE(std::isfinite(p.frequency_hz));
  }
}

}  // namespace
}  // namespace orv::imprints
