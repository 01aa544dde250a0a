#include "geocode/enf_chance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enf_fixtures.hpp"

namespace orv::geocode {
namespace {

using orv::geocode::testing::Gauss;

// Mean squares whose logs are an AR(1) series about log(base) with spread 0.3:
// its integral scale is (1 + phi) / (1 - phi) samples.
std::vector<float> ar1_scores(size_t n, double phi, uint64_t seed, double base = 4e-4) {
  Gauss g(seed);
  std::vector<float> out(n);
  double x = g();
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(base * std::exp(0.3 * x));
    x = phi * x + std::sqrt(1 - phi * phi) * g();
  }
  return out;
}

TEST(ChanceFits, StretchesFollowTheCorrelationOfTheScores) {
  struct Case {
    double phi;
    double scale;  // samples per independent stretch
  };
  for (const Case c : {Case{0, 1}, Case{0.5, 3}, Case{0.8, 9}}) {
    const std::vector<float> scores = ar1_scores(40000, c.phi, 3);
    const ChanceFits f = chance_fits(scores, 0, 2, -10, -5, 1e9);
    ASSERT_TRUE(f.judged);
    EXPECT_EQ(f.lags, 40000u);
    EXPECT_NEAR(f.stretches / (40000 / c.scale), 1, 0.2) << c.phi;
    EXPECT_NEAR(f.mean_log, std::log(4e-4f), 0.03);
    EXPECT_NEAR(f.sd_log, 0.3, 0.03);
  }
  // A stretch is never longer than the span given.
  const ChanceFits capped = chance_fits(ar1_scores(4000, 0.99, 5), 0, 1, -10, -5, 20);
  EXPECT_NEAR(capped.stretches, 4000.0 / 20, 1e-9);
}

TEST(ChanceFits, LeavesOutTheBestFitsNeighbourhoodAndWhatWasNotScored) {
  std::vector<float> scores = ar1_scores(1000, 0.5, 7);
  scores[10] = NAN;        // not scored
  scores[11] = HUGE_VALF;  // ruled out by the bound: no number to use
  scores[500] = 1e-12f;    // the best fit, inside the excluded span
  const ChanceFits f = chance_fits(scores, 100, 0.5, 100 + 0.5 * 400, 100 + 0.5 * 600, 1e9);
  EXPECT_EQ(f.lags, 1000u - 2 - 201);
  EXPECT_GT(f.mean_log, std::log(1e-4));
}

TEST(ChanceFits, TooFewOrAllEqualCannotJudge) {
  EXPECT_FALSE(chance_fits(ar1_scores(15, 0, 1), 0, 1, -2, -1, 100).judged);
  const std::vector<float> same(500, 1e-4f);
  const ChanceFits flat = chance_fits(same, 0, 1, -2, -1, 100);
  EXPECT_FALSE(flat.judged);
  EXPECT_EQ(flat.expected(1e-9), HUGE_VAL);
  // A stretch as long as the span: too few of them to say how they spread.
  const ChanceFits one = chance_fits(ar1_scores(40, 0, 2), 0, 1, -2, -1, 30);
  EXPECT_TRUE(one.judged);
  EXPECT_FALSE(chance_fits(std::vector<float>(40, 0), 0, 1, -2, -1, 30).judged) << "no number to use";
}

TEST(ChanceFits, ExpectedFitsAreAStudentTReading) {
  // Against scipy.stats.t: M · t.cdf(z / √(1 + 1/M), M − 1), z = (log ms − mean) / sd.
  struct Case {
    double stretches, mean_log, sd_log, mean_square, expected;
  };
  const Case cases[] = {
      {17.0, -7.824046010856292, 0.3, 6.4e-07, 4.262822186815842e-12},
      {4.5, -9.210340371976182, 0.8, 2e-05, 0.34442109555452566},
      {100.0, -10.596634733096073, 0.5, 1e-05, 3.562353489675571},
      {2.0, -9.210340371976182, 0.2, 9e-05, 0.7413987585998271},
  };
  for (const Case& c : cases) {
    ChanceFits f;
    f.judged = true;
    f.stretches = c.stretches;
    f.mean_log = c.mean_log;
    f.sd_log = c.sd_log;
    EXPECT_NEAR(f.expected(c.mean_square) / c.expected, 1, 1e-9) << c.stretches;
  }
  ChanceFits f;
  f.judged = true;
  f.stretches = 10;
  f.mean_log = -8;
  f.sd_log = 0.5;
  EXPECT_EQ(f.expected(0), 0);
  EXPECT_EQ(f.expected(NAN), HUGE_VAL);
}

}  // namespace
}  // namespace orv::geocode
