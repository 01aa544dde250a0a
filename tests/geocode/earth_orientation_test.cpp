/*
 * Checks how UT1-UTC tables are read from CSV and then looked up at an instant or as a range over
 * a window. The reader stores each value with its zonal tides taken off, and the lookup
 * interpolates the rest and adds the tides of the instant asked for. Small tables are written to
 * the temporary folder and read with a largest gap of 259200 s, three days. The tests also fix
 * where there is no answer: outside the record, over a longer gap and across a leap second.
 */
#include "geocode/earth_orientation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "core/time.hpp"
#include "geocode/time_scales.hpp"

namespace orv::geocode {
namespace {

constexpr double kDay = 86400;

double midnight(int64_t y, int64_t m, int64_t d) { return kDay * static_cast<double>(core::days_from_civil(y, m, d)); }

std::string write_table(const std::string& name, const std::string& text) {
  // Tests run as processes side by side: each writes its own copy.
  const std::string path = ::testing::TempDir() + "/eop_" + std::to_string(::getpid()) + "_" + name + ".csv";
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // reader opens the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The tide function wants a Julian date in TT, so Unix seconds are converted first.
double tides(double t) { return ut1_zonal_tides(julian_date_tt(t)); }

TEST(EarthOrientation, StoresTheSmoothPartAndAddsTheTidesBack) {
  const double t0 = midnight(2020, 1, 1);
  const std::string path = write_table("smooth", "mjd,ut1_utc_s\n58849,-0.1772\n58850,-0.1781\n");
  auto record = read_earth_orientation_csv(::testing::TempDir(), path, 259200);
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->times.size(), 2u);
  // MJD 40587 is 1970-01-01, so 58849 lies 18262 days later, at 1577836800 s.
  EXPECT_EQ(record->times[0], t0);
  EXPECT_NEAR(record->values[0], -0.1772 - tides(t0), 1e-15);
  EXPECT_EQ(record->max_gap_s, 259200);
  // At a sample the stored value comes back; between them the smooth part is
  // interpolated and the tides of that instant added.
  EXPECT_NEAR(*ut1_series_lookup(*record, t0), -0.1772, 1e-12);
  const double mid = t0 + kDay / 2;
  // Halfway, both samples weigh the same, so the smooth part is their plain mean. The tides are
  // those of the midpoint itself, not a mean of the two days' tides.
  EXPECT_NEAR(*ut1_series_lookup(*record, mid),
              (record->values[0] + record->values[1]) / 2 + tides(mid), 1e-12);
  EXPECT_FALSE(ut1_series_lookup(*record, t0 - 1));
  EXPECT_FALSE(ut1_series_lookup(*record, t0 + kDay + 1));
  // NaN compares false with everything, so a test for "before the first or after the last" alone
  // would let it through.
  EXPECT_FALSE(ut1_series_lookup(*record, NAN));
}

TEST(EarthOrientation, NotAcrossALeapSecond) {
  const std::string path = write_table("leap",
                                       "time,ut1_utc_s\n"
                                       "2016-12-30T00:00:00Z,-0.5906\n"
                                       "2016-12-31T00:00:00Z,-0.5922\n"
                                       "2017-01-01T00:00:00Z,0.4075\n"
                                       "2017-01-02T00:00:00Z,0.4059\n");
  auto record = read_earth_orientation_csv(::testing::TempDir(), path, 259200);
  ASSERT_TRUE(record) << record.error();
  const double leap = midnight(2017, 1, 1);
  // UT1-UTC jumps by about one second here. Interpolating at noon would give (-0.5922 + 0.4075) /
  // 2, about -0.092, a value that never held. The samples on both sides still answer.
  EXPECT_FALSE(ut1_series_lookup(*record, leap - 1));
  EXPECT_FALSE(ut1_series_lookup(*record, leap - kDay / 2));
  EXPECT_NEAR(*ut1_series_lookup(*record, leap - kDay), -0.5922, 1e-12);
  EXPECT_NEAR(*ut1_series_lookup(*record, leap), 0.4075, 1e-12);
  EXPECT_TRUE(ut1_series_lookup(*record, leap + kDay / 2));
  EXPECT_TRUE(ut1_series_lookup(*record, leap - 1.5 * kDay));
  // A window across the leap has no range; one on either side has.
  EXPECT_FALSE(ut1_range_over_window(*record, leap - kDay / 2, leap + kDay / 2));
  EXPECT_TRUE(ut1_range_over_window(*record, leap + 3600, leap + 7200));
}

TEST(EarthOrientation, GapsAndWindowEdges) {
  const double t0 = midnight(2021, 3, 1);
  std::string text = "time,ut1_utc_s\n";
  const double days[] = {0, 3, 6, 10};
  const double values[] = {-0.10, -0.20, -0.12, -0.13};
  // Times are written as whole Unix seconds. The spacings are 3, 3 and 4 days, so the first two
  // equal the largest gap exactly and show that the limit itself is allowed.
  for (int i = 0; i < 4; ++i) text += std::to_string(int64_t(t0 + days[i] * kDay)) + "," + std::to_string(values[i]) + "\n";
  auto record = read_earth_orientation_csv(::testing::TempDir(), write_table("gaps", text), 259200);
  ASSERT_TRUE(record) << record.error();
  // Three days apart: interpolated; four days apart: none.
  EXPECT_TRUE(ut1_series_lookup(*record, t0 + kDay));
  EXPECT_FALSE(ut1_series_lookup(*record, t0 + 8 * kDay));
  EXPECT_TRUE(ut1_series_lookup(*record, t0 + 10 * kDay));

  auto range = ut1_range_over_window(*record, t0 + kDay, t0 + 2.5 * kDay);
  ASSERT_TRUE(range);
  EXPECT_LE(range->first, range->second);
  // The line falls from -0.10 to -0.20 in three days: -0.1333 at day 1 and -0.1833 at day 2.5. The
  // tolerance leaves room for the tides, which do not follow the line.
  EXPECT_NEAR(range->first, -0.1833, 0.005);
  EXPECT_NEAR(range->second, -0.1333, 0.005);
  // A sample strictly inside the window counts too: here it is the least.
  auto across = ut1_range_over_window(*record, t0 + kDay, t0 + 5 * kDay);
  ASSERT_TRUE(across);
  EXPECT_NEAR(across->first, -0.20, 1e-12);
  // Day 5 interpolates to about -0.147, so the greatest value is still the one at the window's
  // start.
  EXPECT_NEAR(across->second, -0.1333, 0.005);
  // Before the first sample, or over the four-day gap: none.
  EXPECT_FALSE(ut1_range_over_window(*record, t0 - 60, t0 + kDay));
  EXPECT_FALSE(ut1_range_over_window(*record, t0 + 5 * kDay, t0 + 9 * kDay));
  // A point window at a sample.
  auto point = ut1_range_over_window(*record, t0, t0);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->first, -0.10, 1e-12);
  EXPECT_EQ(point->first, point->second);
}

TEST(EarthOrientation, ReaderErrorsPassThrough) {
  struct Case {
    const char* name;
    const char* text;
    const char* message_tail;
  } cases[] = {
      {"no_time", "ut1_utc_s\n0.1\n", ": line 2: no time or mjd"},
      {"bad_time", "time,ut1_utc_s\nyesterday,0.1\n", ": line 2: unreadable time"},
      {"no_value", "time,ut1_utc_s\n1600000000\n", ": line 2: no ut1_utc_s"},
      {"bad_value", "# comment\ntime,ut1_utc_s\n\n1600000000,0.1 s\n", ": line 4: unreadable ut1_utc_s"},
  };
  for (const Case& c : cases) {
    const std::string path = write_table(c.name, c.text);
    auto record = read_earth_orientation_csv(::testing::TempDir(), path, 259200);
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error(), path + c.message_tail);
  }
  auto missing = read_earth_orientation_csv(::testing::TempDir(), ::testing::TempDir() + "/no-such-eop.csv", 259200);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(::testing::TempDir() + "/no-such-eop.csv: "));
}

}  // namespace
}  // namespace orv::geocode
