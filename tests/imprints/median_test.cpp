/*
 * Checks that median_of_finite drops NaN and infinities before taking the middle: {3, NaN, 1, inf,
 * 2} leaves 1, 2, 3 and gives 2. An even count averages the two middle values, and no finite value
 * gives NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imprints/dsp.hpp"

namespace orv::imprints {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MedianOfFinite, Table) {
  struct Case {
    std::vector<double> in;
    double want;  // NaN: no finite value
  } cases[] = {
      {{3, kNaN, 1, kInf, 2}, 2.0},
      {{4, 1}, 2.5},
      {{kNaN}, kNaN},
      {{}, kNaN},
      {{-kInf, kInf}, kNaN},
      {{5}, 5.0},
      {{1, 2, 3, 10}, 2.5},
  };
  for (const auto& c : cases) {
    double got = median_of_finite(c.in);
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got));
    else
      EXPECT_EQ(got, c.want);
  }
}

TEST(MedianOfFinite, NegativeZeroSortsFirst) {
  // An odd count over {-0, +0, +0} is +0; over {+0, -0, -0} the middle is -0.
  EXPECT_FALSE(std::signbit(median_of_finite({0.0, -0.0, 0.0})));
  EXPECT_TRUE(std::signbit(median_of_finite({0.0, -0.0, -0.0})));
}

}  // namespace
}  // namespace orv::imprints
