#pragma once
// Time scales of the sky computations: TAI - UTC from the leap seconds, the
// Julian date in Terrestrial Time and the zonal-tide part of UT1 - UTC.
// Times are Unix seconds on the UTC scale.

namespace orv::geocode {

inline constexpr double kUnixEpochJd = 2440587.5;
inline constexpr double kJ2000Jd = 2451545.0;
inline constexpr double kDaysPerCentury = 36525.0;

// 10 s plus the leap seconds passed by t; no formula for UTC before 1972.
double tai_minus_utc(double t);

// (t + TAI - UTC at t + 32.184 s) as a Julian date.
double julian_date_tt(double t);

// The IERS 2010 zonal-tide variation of UT1 in seconds at a Julian date in TT.
double ut1_zonal_tides(double jd_tt);
// The same at t Julian centuries from J2000.0 (TT), the form of the standard's test case.
double ut1_zonal_tides_at_centuries(double t);

}  // namespace orv::geocode
