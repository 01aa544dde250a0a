#pragma once
// Sky positions of the shadow and star checks: nutation, the apparent place of a
// catalogue star, sidereal time, horizontal coordinates and the sun. Angles are
// degrees, azimuths from north through east; every function is pure.
#include "geocode/reference_tables.hpp"

namespace orv::geocode {

// x reduced into [0, 360); a tiny negative x gives 0, never 360. NaN stays NaN.
double reduce_degrees(double x);

struct Nutation {
  double dpsi_arcsec = 0;  // in longitude
  double deps_arcsec = 0;  // in obliquity
};

// The ten largest terms of the IAU 1980 series at a Julian date in TT.
Nutation nutation_iau1980(double jd_tt);

// Mean obliquity of IAU 1980 plus the nutation in obliquity, in degrees.
double true_obliquity(double jd_tt, double deps_arcsec);

struct EquatorialPlace {
  double ra_deg = 0;  // [0, 360)
  double dec_deg = 0;
};

// A catalogue star's mean place of J2000.0 at its epoch, moved by its proper
// motion and brought to the date: IAU 1976 precession, nutation and classical annual
// aberration; no parallax, radial velocity or light deflection.
EquatorialPlace apparent_star_place(const CatalogueStar& star, double jd_tt);

// Greenwich mean sidereal angle (IAU 1982) at a UT1 instant in Unix-style seconds, [0, 360).
double mean_sidereal_angle(double ut1);

// Nutation in longitude times cos(true obliquity), in degrees; possibly off by a
// whole turn, so it is only used inside an angle that goes through sine and cosine.
double equation_of_equinoxes(double jd_tt);

struct HorizontalPlace {
  double altitude_deg = 0;
  double azimuth_deg = 0;  // [0, 360)
};

// Geometric altitude and azimuth from an hour angle, a declination and a latitude.
HorizontalPlace horizontal_position(double hour_angle_deg, double dec_deg, double lat_deg);

struct SunPosition {
  double azimuth_deg = 0;    // [0, 360)
  double elevation_deg = 0;  // apparent, with refraction
};

// The NOAA Solar Calculator's equations with time zone 0, at a UTC instant and a
// place (longitude east positive).
SunPosition solar_position(double t, double lat_deg, double lon_deg);
// The same before refraction: the geometric elevation.
SunPosition solar_position_geometric(double t, double lat_deg, double lon_deg);

// The calculator's refraction in arcseconds at a geometric elevation in degrees.
double solar_refraction_arcsec(double elevation_deg);

}  // namespace orv::geocode
