/*
 * Checks what an activity builder accepts as fixes and samples arrive, and what finishing it sorts
 * and drops. Positions and infinite sample values are judged on entry, while order, duplicate
 * times and NaN sample times are settled at the end. Equal times are resolved in opposite ways:
 * the first fix wins, but the last sample.
 */
#include "ingest/activity_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orv::ingest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Fix at(double time, double lat, double lon) { return Fix{std::nullopt, std::nullopt, time, lat, lon}; }

}  // namespace

TEST(ActivityBuilder, PositionTest) {
  struct Case {
    double lat, lon;
    bool kept;
  };
  // The limits of 90 and 180 are themselves valid. Only the exact point 0,0 is refused, with
  // either sign of zero; a millionth of a degree away is kept.
  const std::vector<Case> cases = {
      {0, 0, false},       {-0.0, 0, false},  {90.0000001, 0, false}, {kNaN, 10, false}, {10, kInf, false},
      {0, 180.0001, false}, {90, 180, true},  {-90, -180, true},      {0, 0.000001, true}, {47.1, 8.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lat << "," << c.lon);
    ActivityBuilder b;
    push_fix(b, at(1, c.lat, c.lon));
    EXPECT_EQ(b.fixes.size(), c.kept ? 1u : 0u);
  }
}

TEST(ActivityBuilder, FixesSortStablyAndKeepTheFirstOfEqualTimes) {
  ActivityBuilder b;
  push_fix(b, at(10, 1, 1));  // A
  push_fix(b, at(10, 2, 2));  // B
  push_fix(b, at(5, 3, 3));   // C
  push_fix(b, at(-0.0, 4, 4));
  push_fix(b, at(0.0, 5, 5));  // equal to -0 numerically: dropped
  push_fix(b, at(kNaN, 6, 6));
  push_fix(b, at(kNaN, 7, 7));  // a NaN equals nothing: both stay
  push_fix(b, at(-kInf, 8, 8));
  auto done = finish_activity(std::move(b));
  std::vector<double> lats;
  for (const auto& f : done.fixes) lats.push_back(f.lat);
  // Latitude serves as a label. The times run -inf, -0, 5, 10, then the two NaN in order of
  // arrival; 2 and 5 fell to earlier fixes with equal times.
  EXPECT_EQ(lats, (std::vector<double>{8, 4, 3, 1, 6, 7}));
}

TEST(ActivityBuilder, SamplesKeepTheLastOfEqualTimes) {
  ActivityBuilder b;
  add_activity_sample(b, Quantity::heart_rate, 5, 100);
  add_activity_sample(b, Quantity::heart_rate, 5, 110);
  add_activity_sample(b, Quantity::heart_rate, 1, 90);
  add_activity_sample(b, Quantity::power, 1, kInf);  // never enters
  add_activity_sample(b, Quantity::cadence, kNaN, 80);  // enters, dropped at the end
  EXPECT_EQ(b.samples.count(Quantity::power), 0u);
  EXPECT_EQ(b.samples.count(Quantity::cadence), 1u);
  auto done = finish_activity(std::move(b));
  // Cadence lost its only sample, so it leaves no empty series behind.
  ASSERT_EQ(done.series.size(), 1u);
  const auto& hr = done.series.at(Quantity::heart_rate);
  EXPECT_EQ(hr.quantity, Quantity::heart_rate);
  EXPECT_EQ(hr.times, (std::vector<double>{1, 5}));
  EXPECT_EQ(hr.values, (std::vector<double>{90, 110}));
}
