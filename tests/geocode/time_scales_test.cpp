/*
 * Checks the built-in time tables and the conversions that rest on them, from UTC seconds through
 * TAI minus UTC to a TT Julian date, plus the tidal UT1 series. Table contents are tested on their
 * own first, so a bad row shows up apart from a lookup error. The expected values come from ERFA,
 * from fixed numbers at the table's edges and from a published test case.
 */
#include "geocode/time_scales.hpp"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/time.hpp"
#include "geocode/sky_tables.hpp"

namespace orv::geocode {
namespace {

// Unix seconds at 00:00 UTC, with every day counted as 86400 s, so leap seconds never shift the
// result.
double midnight(int64_t y, int64_t m, int64_t d) { return 86400.0 * static_cast<double>(core::days_from_civil(y, m, d)); }

TEST(SkyTables, ReadWhole) {
  ASSERT_EQ(leap_seconds().size(), 27u);
  // Each entry adds exactly one second: row 0 holds 11 and row 26 holds 37.
  for (size_t i = 0; i < leap_seconds().size(); ++i) EXPECT_EQ(leap_seconds()[i].tai_minus_utc_s, 11 + int(i));
  EXPECT_EQ(leap_seconds().front().unix_s, midnight(1972, 7, 1));
  EXPECT_EQ(leap_seconds().back().unix_s, midnight(2017, 1, 1));

  // Fatal on a mismatch, because front() and back() below are undefined on an empty table.
  ASSERT_EQ(nutation_terms().size(), 10u);
  const NutationTerm& omega = nutation_terms().front();
  EXPECT_EQ(omega.multipliers, (std::array<int8_t, 5>{0, 0, 0, 0, 1}));
  EXPECT_EQ(omega.dpsi_sin, -171996);
  EXPECT_EQ(omega.dpsi_rate, -174.2);
  EXPECT_EQ(omega.deps_cos, 92025);
  EXPECT_EQ(omega.deps_rate, 8.9);
  const NutationTerm& last = nutation_terms().back();
  EXPECT_EQ(last.multipliers, (std::array<int8_t, 5>{-2, -1, 0, 2, 2}));
  EXPECT_EQ(last.dpsi_sin, 217);
  EXPECT_EQ(last.deps_rate, 0.3);

  ASSERT_EQ(zonal_tide_rows().size(), 62u);
}

// Every day 1972-2030, at its first and its last second.
TEST(TaiMinusUtc, AgreesWithEraDat) {
  int days = 0;
  for (int64_t day = core::days_from_civil(1972, 1, 1); day <= core::days_from_civil(2030, 12, 31); ++day) {
    core::CivilDate c = core::civil_from_days(day);
    double expected = 0;
    // ERFA returns a positive status as a mere warning for years far past its release, so only
    // negative ones fail.
    ASSERT_GE(eraDat(int(c.year), int(c.month), int(c.day), 0.0, &expected), 0);
    EXPECT_EQ(tai_minus_utc(86400.0 * double(day)), expected) << c.year << "-" << c.month << "-" << c.day;
    // A step applied early would show here, on the day before it is due.
    EXPECT_EQ(tai_minus_utc(86400.0 * double(day) + 86399.0), expected);
    ++days;
  }
  // 59 years of 365 days plus 15 leap days, proving the loop covered the whole span.
  EXPECT_EQ(days, 21550);
}

TEST(TaiMinusUtc, Edges) {
  // Times before the first table entry give 10, however far back.
  EXPECT_EQ(tai_minus_utc(0), 10);
  EXPECT_EQ(tai_minus_utc(-1e12), 10);
  EXPECT_EQ(tai_minus_utc(midnight(1972, 7, 1)), 11);
  EXPECT_EQ(tai_minus_utc(midnight(1972, 7, 1) - 1), 10);
  EXPECT_EQ(tai_minus_utc(midnight(2017, 1, 1)), 37);
  EXPECT_EQ(tai_minus_utc(midnight(2017, 1, 1) - 0.001), 36);
  EXPECT_EQ(tai_minus_utc(midnight(2040, 6, 1)), 37);
}

TEST(JulianDateTt, J2000) {
  const double t = midnight(2000, 1, 1) + 43200;
  // At noon TAI is 32 s ahead of UTC and TT another 32.184 s, so 64.184 s are added.
  EXPECT_DOUBLE_EQ(julian_date_tt(t), 2451545.0 + (32 + 32.184) / 86400);
  // The same through ERFA's scales.
  double tai1, tai2, tt1, tt2;
  ASSERT_EQ(eraUtctai(2451544.5, 0.5, &tai1, &tai2), 0);
  ASSERT_EQ(eraTaitt(tai1, tai2, &tt1, &tt2), 0);
  // Doubles near 2451545 lie about 4.7e-10 day apart, so the tolerance allows roughly two steps.
  EXPECT_NEAR(julian_date_tt(t), tt1 + tt2, 1e-9);
}

// The test case of IERS Conventions (2010), chapter 8.
TEST(ZonalTides, StandardTestCase) {
  EXPECT_NEAR(ut1_zonal_tides_at_centuries(0.07995893223819302), 0.07983287678576557, 1e-13);
  // Through a Julian date the centuries lose a few digits to rounding.
  EXPECT_NEAR(ut1_zonal_tides(2451545.0 + 0.07995893223819302 * 36525), 0.07983287678576557, 1e-10);
  // Bounded by the 18.6-year term and its neighbours (about 0.17 s) everywhere.
  for (double jd = 2440000; jd < 2470000; jd += 7.3) EXPECT_LT(std::fabs(ut1_zonal_tides(jd)), 0.2);
}

}  // namespace
}  // namespace orv::geocode
