/*
 * Counts leap seconds to carry a UTC time over to TAI and TT, and sums the zonal-tide series for
 * UT1. Both tables come from sky_tables; an empty one raises no error but gives a constant 10 s
 * offset or a tide of zero.
 */
#include "geocode/time_scales.hpp"

#include <cmath>
#include <numbers>

#include "geocode/sky_tables.hpp"

namespace orv::geocode {

double tai_minus_utc(double t) {
  int passed = 0;
  for (const LeapSecond& leap : leap_seconds()) {
    // A leap second counts from its own instant: at t equal to unix_s the new offset already
    // holds.
    if (leap.unix_s <= t) ++passed;
  }
  return 10.0 + passed;
}

double julian_date_tt(double t) { return (t + tai_minus_utc(t) + 32.184) / 86400.0 + kUnixEpochJd; }

namespace {

constexpr double kTurnArcsec = 1296000.0;
constexpr double kArcsecToRad = 4.84813681109536e-6;

// An angle in arcseconds reduced into [0, 1296000) and turned into radians.
double delaunay_radians(double arcsec) {
  double r = std::fmod(arcsec, kTurnArcsec);
  // fmod keeps the sign of its dividend, so -1 arcsecond has to become 1295999 here.
  if (r < 0) r += kTurnArcsec;
  return r * kArcsecToRad;
}

}  // namespace

double ut1_zonal_tides_at_centuries(double t) {
  const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
  // The order must stay that of ZonalTideRow's multipliers, l, l', F, D, Omega, since the two are
  // paired by index.
  const double args[5] = {
      delaunay_radians(485868.249036 + 1717915923.2178 * t + 31.8792 * t2 + 0.051635 * t3 - 0.0002447 * t4),
      delaunay_radians(1287104.79305 + 129596581.0481 * t - 0.5532 * t2 + 0.000136 * t3 - 0.00001149 * t4),
      delaunay_radians(335779.526232 + 1739527262.8478 * t - 12.7512 * t2 - 0.001037 * t3 + 0.00000417 * t4),
      delaunay_radians(1072260.70369 + 1602961601.209 * t - 6.3706 * t2 + 0.006593 * t3 - 0.00003169 * t4),
      delaunay_radians(450160.398036 - 6962890.5431 * t + 7.4722 * t2 + 0.007702 * t3 - 0.00005939 * t4),
  };
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  double sum = 0;
  for (const ZonalTideRow& row : zonal_tide_rows()) {
    double arg = 0;
    for (int i = 0; i < 5; ++i) arg += row.multipliers[i] * args[i];
    arg = std::fmod(arg, kTwoPi);
    if (arg < 0) arg += kTwoPi;
    sum += row.ut1_sin * std::sin(arg) + row.ut1_cos * std::cos(arg);
  }
  return sum * 1e-4;
}

double ut1_zonal_tides(double jd_tt) { return ut1_zonal_tides_at_centuries((jd_tt - kJ2000Jd) / kDaysPerCentury); }

}  // namespace orv::geocode
