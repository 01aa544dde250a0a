/*
 * Checks the fixed numbering and names of the quantities, and how loose time and value pairs
 * become series. Pairs go in grouped by quantity in a map, in any time order, and come out as one
 * series per quantity that still has a finite pair. Within a series the times and values are
 * parallel arrays, and the times rise strictly. The last test checks these rules on a large
 * scrambled input against a direct search.
 */
#include "core/series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace orv::core {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Quantity, CodesAndNames) {
  const char* names[] = {"position",
                         "altitude",
                         "heart_rate",
                         "cadence",
                         "speed",
                         "distance",
                         "step_length",
                         "stance_time",
                         "stance_time_balance",
                         "stance_time_percent",
                         "vertical_oscillation",
                         "vertical_ratio",
                         "power",
                         "form_power",
                         "air_power",
                         "leg_spring_stiffness",
                         "temperature",
                         "satellites",
                         "hdop",
                         "course"};
  // Ties the table to the enumeration: adding a quantity without a name here stops compilation, so
  // the loop below cannot read past the array.
  static_assert(std::size(names) == kQuantityCount);
  // The position in the table is the expected code, so reordering the names or the enumeration
  // fails here. Each code must survive the trip through the quantity and through its name.
  for (uint8_t code = 0; code < kQuantityCount; ++code) {
    auto q = quantity_from_code(code);
    ASSERT_TRUE(q);
    EXPECT_EQ(static_cast<uint8_t>(*q), code);
    EXPECT_EQ(quantity_name(*q), names[code]);
    EXPECT_EQ(quantity_from_name(names[code]), q);
    EXPECT_EQ(all_quantities()[code], *q);
  }
  // Valid codes run from 0 to 19, so 20 is the first one refused.
  EXPECT_FALSE(quantity_from_code(20));
  EXPECT_FALSE(quantity_from_name("Heart_rate"));
  EXPECT_FALSE(quantity_from_name(""));
}

TEST(SeriesFromPoints, DropsNonFiniteSortsAndLastAtOneTimeWins) {
  std::map<Quantity, TimedPoints> points;
  // Time 3 comes twice and the later value 82 replaces 80. The pair at time 2 goes entirely
  // because its value is NaN, leaving times 1 and 3.
  points[Quantity::heart_rate] = {{3, 80}, {1, 70}, {3, 82}, {2, kNaN}};
  auto series = series_from_points(points);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].quantity, Quantity::heart_rate);
  EXPECT_EQ(series[0].times, (std::vector<double>{1, 3}));
  EXPECT_EQ(series[0].values, (std::vector<double>{70, 82}));
}

TEST(SeriesFromPoints, AscendingCodeAndEmptyQuantitiesLeftOut) {
  std::map<Quantity, TimedPoints> points;
  points[Quantity::course] = {{5, 90}};
  // One non-finite half is enough to drop a pair, so speed ends up empty and gets no series, just
  // like power, which starts empty.
  points[Quantity::speed] = {{kInf, 1}, {2, -kInf}, {kNaN, kNaN}};  // nothing finite
  points[Quantity::altitude] = {{10, 100}, {-5, 50}, {10, 101}, {10, 102}, {0, 75}};
  points[Quantity::power] = {};
  auto series = series_from_points(points);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].quantity, Quantity::altitude);
  EXPECT_EQ(series[0].times, (std::vector<double>{-5, 0, 10}));
  // Three values share time 10, and 102 stands because it was given last, not because of where
  // sorting might place it.
  EXPECT_EQ(series[0].values, (std::vector<double>{50, 75, 102}));
  EXPECT_EQ(series[1].quantity, Quantity::course);
  EXPECT_TRUE(series_from_points({}).empty());
}

TEST(SeriesFromPoints, ResultKeepsItsInvariants) {
  // Many pairs with repeated times in scrambled order.
  TimedPoints pairs;
  // 37 and 101 have no common factor, so the times run through all of 0 to 100, each 9 or 10
  // times. The value is the pair's index, which shows which pair was kept.
  for (int i = 0; i < 1000; ++i) pairs.push_back({static_cast<double>((i * 37) % 101), static_cast<double>(i)});
  auto series = series_from_points({{Quantity::power, pairs}});
  ASSERT_EQ(series.size(), 1u);
  const Series& s = series[0];
  ASSERT_EQ(s.times.size(), s.values.size());
  EXPECT_EQ(s.times.size(), 101u);
  // Strictly less, not less or equal: an equal neighbour would mean that a repeated time had
  // survived.
  for (size_t i = 1; i < s.times.size(); ++i) EXPECT_LT(s.times[i - 1], s.times[i]);
  // The last pair given for each time wins.
  for (size_t k = 0; k < s.times.size(); ++k) {
    // Going through all the pairs in input order leaves the index of the last one with this time,
    // found without any sorting.
    int last = -1;
    for (int i = 0; i < 1000; ++i)
      if ((i * 37) % 101 == static_cast<int>(s.times[k])) last = i;
    EXPECT_EQ(s.values[k], last);
  }
}

}  // namespace
}  // namespace orv::core
