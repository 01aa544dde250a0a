/*
 * Computes where stars and the Sun stand in the sky. For stars, apparent_star_place moves a
 * catalogue position to the date, the sidereal functions supply the Earth's rotation, and
 * horizontal_position turns an hour angle and declination into altitude and azimuth. The Sun has
 * its own shorter path from Unix seconds to azimuth and elevation, with refraction as a last,
 * separate step. Angles are in degrees unless a name ends in arcsec, and the functions keep no
 * state.
 */
#include "geocode/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geocode/sky_tables.hpp"
#include "geocode/time_scales.hpp"

namespace orv::geocode {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

double sind(double deg) { return std::sin(deg * kRad); }
double cosd(double deg) { return std::cos(deg * kRad); }
double tand(double deg) { return std::tan(deg * kRad); }
double degrees(double rad) { return rad / kRad; }

double centuries_tt(double jd_tt) { return (jd_tt - kJ2000Jd) / kDaysPerCentury; }

// The IAU 1982 mean sidereal angle at d days from J2000.0, reduced.
double sidereal_angle_at_days(double d) {
  // The rate is a little over 360 degrees a day because the Earth turns about once more per year
  // against the stars than against the Sun.
  const double t = d / kDaysPerCentury;
  return reduce_degrees(280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - t * t * t / 38710000.0);
}

}  // namespace

// The result lies in [0, 360): 370 gives 10 and -30 gives 330.
double reduce_degrees(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0) r += 360.0;
  // -1e-17 + 360 rounds to 360.
  if (r >= 360.0) r = 0.0;
  return r;
}

// Sums the series at a TT Julian date. Each term's argument is a whole-number combination of the
// five angles above, with sines giving the shift in longitude and cosines that in obliquity.
Nutation nutation_iau1980(double jd_tt) {
  const double t = centuries_tt(jd_tt);
  const double t2 = t * t, t3 = t2 * t;
  // Reduced first so that the multiples keep their digits.
  const double args[5] = {
      reduce_degrees(297.85036 + 445267.11148 * t - 0.0019142 * t2 + t3 / 189474.0),
      reduce_degrees(357.52772 + 35999.05034 * t - 0.0001603 * t2 - t3 / 300000.0),
      reduce_degrees(134.96298 + 477198.867398 * t + 0.0086972 * t2 + t3 / 56250.0),
      reduce_degrees(93.27191 + 483202.017538 * t - 0.0036825 * t2 + t3 / 327270.0),
      reduce_degrees(125.04452 - 1934.136261 * t + 0.0020708 * t2 + t3 / 450000.0),
  };
  Nutation n;
  for (const NutationTerm& term : nutation_terms()) {
    double arg = 0;
    for (int i = 0; i < 5; ++i) arg += term.multipliers[i] * args[i];
    n.dpsi_arcsec += sind(arg) * (term.dpsi_sin + term.dpsi_rate * t);
    n.deps_arcsec += cosd(arg) * (term.deps_cos + term.deps_rate * t);
  }
  // The table's coefficients are in units of 0.0001 arcsecond, so the sums are scaled once at the
  // end.
  n.dpsi_arcsec *= 1e-4;
  n.deps_arcsec *= 1e-4;
  return n;
}

// 23.4333 degrees is 23° 26', and the bracket holds the remaining arcseconds. Passing 0 for
// deps_arcsec gives the mean obliquity.
double true_obliquity(double jd_tt, double deps_arcsec) {
  const double t = centuries_tt(jd_tt);
  return 23.433333333333334 + (21.448 - 46.815 * t - 0.00059 * t * t + 0.001813 * t * t * t) / 3600.0 +
         deps_arcsec / 3600.0;
}

// The order matters: proper motion comes first, in the J2000.0 frame, then precession turns the
// result to the frame of date. Nutation and aberration are both worked out from that same mean
// place and added together at the end.
EquatorialPlace apparent_star_place(const CatalogueStar& star, double jd_tt) {
  const double t = centuries_tt(jd_tt);
  const double t2 = t * t, t3 = t2 * t;

  // Proper motion from the star's epoch to the date.
  const double years = (jd_tt - kJ2000Jd) / 365.25 - (star.epoch_jyear - 2000.0);
  // The catalogue rate includes cos(dec), so it is divided out to get a change in right ascension.
  // At declination 60, 100 mas a year over 18 years is 1.8 arcseconds, divided by 0.5 gives 3.6,
  // or 0.001 degree.
  const double a0 = star.ra_deg + years * star.pmra_mas_yr * 0.001 / 3600.0 / cosd(star.dec_deg);
  const double d0 = star.dec_deg + years * star.pmdec_mas_yr * 0.001 / 3600.0;

  // Precession from J2000.0 (IAU 1976).
  const double zeta = (2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) / 3600.0;
  const double z = (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) / 3600.0;
  const double theta = (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) / 3600.0;
  // a, b and c are the components of the star's unit vector after the rotation: c points to the
  // pole, a and b lie in the equator.
  const double a = cosd(d0) * sind(a0 + zeta);
  const double b = cosd(theta) * cosd(d0) * cosd(a0 + zeta) - sind(theta) * sind(d0);
  const double c = sind(theta) * cosd(d0) * cosd(a0 + zeta) + cosd(theta) * sind(d0);
  const double alpha = reduce_degrees(degrees(std::atan2(a, b)) + z);
  double delta = degrees(std::asin(c));
  // Close to a pole, beyond about 89.2 degrees, asin loses digits because c hardly changes. The
  // small equatorial part gives the angle more sharply, and copysign restores the hemisphere.
  if (std::fabs(c) > 0.9999) delta = std::copysign(degrees(std::acos(std::sqrt(a * a + b * b))), c);

  // Nutation.
  const Nutation n = nutation_iau1980(jd_tt);
  const double eps = true_obliquity(jd_tt, n.deps_arcsec);
  const double tan_d = tand(delta);
  const double dra1 = (cosd(eps) + sind(eps) * sind(alpha) * tan_d) * n.dpsi_arcsec - cosd(alpha) * tan_d * n.deps_arcsec;
  const double ddec1 = sind(eps) * cosd(alpha) * n.dpsi_arcsec + sind(alpha) * n.deps_arcsec;

  // Classical annual aberration, with the e-terms.
  constexpr double kappa = 20.49552;
  const double m = 357.52911 + 35999.05029 * t - 0.0001537 * t2;
  const double centre = (1.914602 - 0.004817 * t - 0.000014 * t2) * sind(m) + (0.019993 - 0.000101 * t) * sind(2 * m) +
                        0.000289 * sind(3 * m);
  const double sun = 280.46646 + 36000.76983 * t + 0.0003032 * t2 + centre;
  const double e = 0.016708634 - 0.000042037 * t - 0.0000001267 * t2;
  // The longitude of the Earth's perihelion in degrees, not the circle constant. The terms with e
  // * kappa use it to account for the orbit's eccentricity.
  const double pi = 102.93735 + 1.71946 * t + 0.00046 * t2;
  const double ca = cosd(alpha), sa = sind(alpha), cd = cosd(delta), sd = sind(delta);
  const double ce = cosd(eps), te = tand(eps);
  const double dra2 =
      (-kappa * (ca * cosd(sun) * ce + sa * sind(sun)) + e * kappa * (ca * cosd(pi) * ce + sa * sind(pi))) / cd;
  const double ddec2 = -kappa * (cosd(sun) * ce * (te * cd - sa * sd) + ca * sd * sind(sun)) +
                       e * kappa * (cosd(pi) * ce * (te * cd - sa * sd) + ca * sd * sind(pi));

  // Only the right ascension can wrap, so only it is reduced. The corrections are in arcseconds.
  return {reduce_degrees(alpha + (dra1 + dra2) / 3600.0), delta + (ddec1 + ddec2) / 3600.0};
}

// ut1 is Unix seconds on the UT1 scale. An error of one second turns the angle by about 15
// arcseconds.
double mean_sidereal_angle(double ut1) {
  // u/86400 + 2440587.5 - 2451545 with the epochs' difference taken first, so the
  // day count keeps its digits.
  return sidereal_angle_at_days(ut1 / 86400.0 - (kJ2000Jd - kUnixEpochJd));
}

double equation_of_equinoxes(double jd_tt) {
  const double theta = sidereal_angle_at_days(jd_tt - kJ2000Jd);
  const Nutation n = nutation_iau1980(jd_tt);
  const double eps = true_obliquity(jd_tt, n.deps_arcsec);
  return reduce_degrees(theta + n.dpsi_arcsec * cosd(eps) / 3600.0) - theta;
}

HorizontalPlace horizontal_position(double hour_angle_deg, double dec_deg, double lat_deg) {
  const double ch = cosd(hour_angle_deg), sh = sind(hour_angle_deg);
  const double cd = cosd(dec_deg), sd = sind(dec_deg);
  const double cp = cosd(lat_deg), sp = sind(lat_deg);
  // Rounding can push the sum just past 1, where asin would return NaN.
  const double sin_alt = std::clamp(cp * cd * ch + sp * sd, -1.0, 1.0);
  // Altitude comes first, then azimuth from north through east. On the equator, a star at
  // declination 0 and hour angle 90 gives altitude 0 and azimuth 270, due west.
  return {degrees(std::asin(sin_alt)), reduce_degrees(degrees(std::atan2(-sh * cd, sd * cp - cd * sp * ch)))};
}

// Takes the elevation without refraction in degrees and returns arcseconds to add, with one
// formula per range of elevation. At 0 it gives 1735, nearly half a degree; above 85 the effect is
// taken as zero.
double solar_refraction_arcsec(double e0) {
  if (e0 > 85.0) return 0.0;
  if (e0 > 5.0) {
    const double te = tand(e0);
    return 58.1 / te - 0.07 / (te * te * te) + 0.000086 / std::pow(te, 5);
  }
  if (e0 > -0.575) return 1735.0 + e0 * (-518.2 + e0 * (103.4 + e0 * (-12.79 + 0.711 * e0)));
  // The tangent is negative here, so the correction stays positive.
  return -20.772 / tand(e0);
}

SunPosition solar_position_geometric(double t, double lat, double lon) {
  const double jd = t / 86400.0 + kUnixEpochJd;
  const double tc = (jd - kJ2000Jd) / kDaysPerCentury;
  const double l0 = reduce_degrees(280.46646 + 36000.76983 * tc + 0.0003032 * tc * tc);
  const double m = 357.52911 + 35999.05029 * tc - 0.0001537 * tc * tc;
  const double e = 0.016708634 - 0.000042037 * tc - 0.0000001267 * tc * tc;
  const double c = (1.914602 - 0.004817 * tc - 0.000014 * tc * tc) * sind(m) + (0.019993 - 0.000101 * tc) * sind(2 * m) +
                   0.000289 * sind(3 * m);
  const double omega = 125.04 - 1934.136 * tc;
  const double lambda = l0 + c - 0.00569 - 0.00478 * sind(omega);
  const double eps0 =
      23.0 + (26.0 + (21.448 - 46.815 * tc - 0.00059 * tc * tc + 0.001813 * tc * tc * tc) / 60.0) / 60.0;
  const double eps = eps0 + 0.00256 * cosd(omega);
  const double dec = degrees(std::asin(sind(eps) * sind(lambda)));

  const double y = tand(eps / 2) * tand(eps / 2);
  // The equation of time in minutes: the bracket is in radians, and the Sun moves one degree in 4
  // minutes.
  const double eot = 4.0 * degrees(y * sind(2 * l0) - 2 * e * sind(m) + 4 * e * y * sind(m) * cosd(2 * l0) -
                                   0.5 * y * y * sind(4 * l0) - 1.25 * e * e * sind(2 * m));

  // Seconds since midnight UTC. Times before 1970 need the added day: -3600 becomes 82800, which
  // is 23:00.
  double seconds = std::fmod(t, 86400.0);
  if (seconds < 0) seconds += 86400.0;
  // East longitude is positive. With eot 0, 11:00 UTC at longitude 15 gives 660 + 60 = 720
  // minutes, so the hour angle below is 0, local noon.
  double solar_min = std::fmod(seconds / 60.0 + eot + 4.0 * lon, 1440.0);
  if (solar_min < 0) solar_min += 1440.0;
  const double h = solar_min / 4.0 - 180.0;

  const double cos_zenith = std::clamp(sind(lat) * sind(dec) + cosd(lat) * cosd(dec) * cosd(h), -1.0, 1.0);
  const double e0 = 90.0 - degrees(std::acos(cos_zenith));
  // atan2 measures from south here, and adding 180 makes it count from north. At noon, at latitude
  // 50 with the Sun on the equator, it gives 0 + 180, due south.
  const double az = reduce_degrees(degrees(std::atan2(sind(h), cosd(h) * sind(lat) - tand(dec) * cosd(lat))) + 180.0);
  return {az, e0};
}

// The refraction is looked up at the geometric elevation, so a Sun at exactly 0 is reported at
// about 0.48 degrees. The azimuth is unchanged.
SunPosition solar_position(double t, double lat, double lon) {
  SunPosition p = solar_position_geometric(t, lat, lon);
  p.elevation_deg += solar_refraction_arcsec(p.elevation_deg) / 3600.0;
  return p;
}

}  // namespace orv::geocode
