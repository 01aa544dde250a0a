// The matching rules against a second implementation in numpy
// (tests/geocode/data/make_enf_golden.py) on a small record with an outage.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "geocode/enf.hpp"

namespace orv::geocode {
namespace {

// The path hangs off ORV_SOURCE_DIR rather than the working directory, so the test can be started
// from elsewhere.
core::Json golden() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/geocode/data/enf_golden.json");
  return core::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Both the record and the track are stored as two-element rows of time and frequency, so one
// reader serves for both. Record times are absolute, while track times count from the recording's
// start.
std::vector<std::pair<double, double>> pairs_of(const core::Json& rows) {
  std::vector<std::pair<double, double>> out;
  for (const auto& r : rows) out.emplace_back(r[0].get<double>(), r[1].get<double>());
  return out;
}

TEST(EnfGolden, ReferenceNoiseAndSweepAgreeWithNumpy) {
  const core::Json g = golden();
  const SampledSeries record = series_from_samples(pairs_of(g["record"]), g["max_gap_s"].get<double>());
  const std::vector<HumPair> pairs = pairs_of(g["track"]);
  const double lag_from = g["lag_from"], lag_to = g["lag_to"], step = g["step"];

  // The reference has to reach from the first frame at the earliest lag to the last frame at the
  // latest lag, or lags near the ends of the sweep would find no points to compare with.
  const ReferenceTrack ref = reference_track(record, pairs.front().first + lag_from, pairs.back().first + lag_to, 4);
  EXPECT_EQ(ref.start, g["reference_start"].get<double>());
  ASSERT_EQ(ref.points.size(), g["reference_count"].get<size_t>());
  const auto& every = g["reference_every_37th"];
  // A null in the golden list marks a point that has no value. Counting them keeps the test from
  // passing on data where the outage never reached the sampled points.
  size_t invalid = 0;
  for (size_t i = 0; i < every.size(); ++i) {
    const size_t j = 37 * i;
    if (every[i].is_null()) {
      EXPECT_FALSE(ref.valid(j)) << j;
      ++invalid;
    } else {
      ASSERT_TRUE(ref.valid(j)) << j;
      EXPECT_NEAR(ref.points[j], every[i].get<double>(), 1e-12) << j;
    }
  }
  EXPECT_GT(invalid, 0u) << "the outage shows in the reference";

  const FrameNoise noise = frame_noise(pairs, 4, 1);
  EXPECT_EQ(noise.measured, g["frame_noise"]["measured"].get<bool>());
  EXPECT_NEAR(noise.noise_hz, g["frame_noise"]["noise_hz"].get<double>(), 1e-12);
  EXPECT_NEAR(track_spread(pairs), g["spread"].get<double>(), 1e-12);

  const auto& t = g["tolerances"];
  const EnfTolerances tol{t["rms"], t["frame"], t["fraction"], t["offset"], t["band_margin"]};
  // The pruned sweep may rule a lag out without scoring it in full, yet its counts, band and best
  // residual must equal the direct sweep's, so both are held to the same golden values.
  for (bool direct : {true, false}) {
    std::vector<LagScore> trace;
    const LagSearch r =
        search_lags(pairs, ref, lag_from, lag_to, g["claim"][0], g["claim"][1], step, tol, &trace, direct);
    const auto& want = g["search"];
    EXPECT_EQ(r.found, want["found"].get<bool>());
    EXPECT_EQ(r.fitting, want["fitting"].get<uint64_t>());
    EXPECT_EQ(r.runs, want["runs"].get<uint64_t>());
    EXPECT_EQ(r.evaluated, want["evaluated"].get<uint64_t>());
    EXPECT_EQ(r.indistinguishable, want["indistinguishable"].get<uint64_t>());
    EXPECT_EQ(r.uncovered_in_claim, want["uncovered_in_claim"].get<uint64_t>());
    EXPECT_EQ(r.scored_near_claim, want["scored_near_claim"].get<uint64_t>());
    EXPECT_DOUBLE_EQ(r.band.lower, want["band"][0].get<double>());
    EXPECT_DOUBLE_EQ(r.band.upper, want["band"][1].get<double>());
    EXPECT_NEAR(r.best_rms, want["best_rms"].get<double>(), 1e-12);
    std::string lags;
    // One character stands for each lag: x for unscored, 1 for a fit, 0 for scored without
    // fitting. A mismatch therefore shows which lag differs.
    for (const auto& s : trace) lags += !s.scored ? 'x' : s.fits ? '1' : '0';
    EXPECT_EQ(lags, g["lags"].get<std::string>()) << (direct ? "direct" : "pruned");
  }
}

}  // namespace
}  // namespace orv::geocode
