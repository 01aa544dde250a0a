#include "geocode/sky.hpp"

#include <erfa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "geocode/time_scales.hpp"
#include "geocode/sun_golden.hpp"

namespace orv::geocode {
namespace {

constexpr double kArcsecPerRad = 206264.80624709636;
constexpr double kRad = M_PI / 180.0;

double midnight(int64_t y, int64_t m, int64_t d) { return 86400.0 * static_cast<double>(core::days_from_civil(y, m, d)); }

// Seeded random instants 1990-2040 (UTC).
std::vector<double> random_instants(size_t count, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> pick(midnight(1990, 1, 1), midnight(2040, 1, 1));
  std::vector<double> out(count);
  for (double& t : out) t = std::round(pick(rng) * 1000) / 1000;
  return out;
}

// The angle between two directions given as (longitude, latitude) in degrees, in arcseconds.
double separation_arcsec(double lon1, double lat1, double lon2, double lat2) {
  return eraSeps(lon1 * kRad, lat1 * kRad, lon2 * kRad, lat2 * kRad) * kArcsecPerRad;
}

TEST(ReduceDegrees, StaysBelowATurn) {
  struct Case {
    double in, out;
  } cases[] = {{0, 0}, {360, 0}, {-360, 0}, {370, 10}, {-10, 350}, {720.5, 0.5}, {-1e-17, 0}, {-0.0, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(reduce_degrees(c.in), c.out) << c.in;
    EXPECT_LT(reduce_degrees(c.in), 360.0);
  }
  EXPECT_TRUE(std::isnan(reduce_degrees(NAN)));
}

TEST(Nutation, TenTermsAgainstEraNut80) {
  double worst_psi = 0, worst_eps = 0;
  for (double t : random_instants(4000, 1)) {
    const double jd = julian_date_tt(t);
    double dpsi, deps;
    eraNut80(2451545.0, jd - 2451545.0, &dpsi, &deps);
    const Nutation n = nutation_iau1980(jd);
    worst_psi = std::max(worst_psi, std::fabs(n.dpsi_arcsec - dpsi * kArcsecPerRad));
    worst_eps = std::max(worst_eps, std::fabs(n.deps_arcsec - deps * kArcsecPerRad));
  }
  // The omitted 96 terms reach 0.083" in longitude at their worst alignment
  // (sampled every 0.05 day over 1980-2050).
  EXPECT_LT(worst_psi, 0.085);
  // In obliquity they reach 0.0305" (same dense sampling).
  EXPECT_LT(worst_eps, 0.031);
  std::printf("nutation: worst |dpsi - eraNut80| %.4f\", |deps - eraNut80| %.4f\"\n", worst_psi, worst_eps);
}

TEST(Obliquity, MeanPartAgainstEraObl80) {
  for (double t : random_instants(200, 2)) {
    const double jd = julian_date_tt(t);
    EXPECT_NEAR(true_obliquity(jd, 0), eraObl80(2451545.0, jd - 2451545.0) / kRad, 1e-9);
    EXPECT_NEAR(true_obliquity(jd, 3.6) - true_obliquity(jd, 0), 0.001, 1e-12);
  }
}

TEST(SiderealTime, AgainstEraGmst82) {
  double worst = 0;
  for (double u : random_instants(4000, 3)) {
    const double expected = eraGmst82(2440587.5, u / 86400.0) / kRad;
    double d = std::remainder(mean_sidereal_angle(u) - expected, 360.0);
    worst = std::max(worst, std::fabs(d) * 3600);
    EXPECT_GE(mean_sidereal_angle(u), 0);
    EXPECT_LT(mean_sidereal_angle(u), 360);
  }
  EXPECT_LT(worst, 0.0002);
  std::printf("sidereal time: worst |GMST - eraGmst82| %.2e\"\n", worst);
}

TEST(EquationOfEquinoxes, IsNutationTimesCosObliquity) {
  for (double t : random_instants(200, 4)) {
    const double jd = julian_date_tt(t);
    const Nutation n = nutation_iau1980(jd);
    const double want = n.dpsi_arcsec * std::cos(true_obliquity(jd, n.deps_arcsec) * kRad) / 3600;
    EXPECT_NEAR(std::remainder(equation_of_equinoxes(jd) - want, 360.0), 0, 1e-9);
  }
}

// A seeded set of stars with moderate proper motions, away from the poles.
std::vector<CatalogueStar> random_stars(size_t count, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> ra(0, 360), z(-0.97, 0.97), pm(-500, 500);
  std::vector<CatalogueStar> out(count);
  for (CatalogueStar& s : out) {
    s.ra_deg = ra(rng);
    s.dec_deg = std::asin(z(rng)) / kRad;
    s.pmra_mas_yr = pm(rng);
    s.pmdec_mas_yr = pm(rng);
  }
  return out;
}

// The elongation of a direction from the sun at a TT date, in degrees.
double sun_elongation(double ra_deg, double dec_deg, double jd_tt) {
  double pvh[2][3], pvb[2][3];
  eraEpv00(2451545.0, jd_tt - 2451545.0, pvh, pvb);
  double sun[3] = {-pvh[0][0], -pvh[0][1], -pvh[0][2]};
  double star[3];
  eraS2c(ra_deg * kRad, dec_deg * kRad, star);
  return eraSepp(sun, star) / kRad;
}

// ERFA's CIRS place turned equinox-based with its equation of the origins.
TEST(ApparentStarPlace, AgainstEraAtci13) {
  const auto stars = random_stars(60, 5);
  const auto times = random_instants(60, 6);
  double worst = 0;
  int compared = 0;
  for (const CatalogueStar& star : stars) {
    for (double t : times) {
      const double jd = julian_date_tt(t);
      if (sun_elongation(star.ra_deg, star.dec_deg, jd) < 20) continue;  // light deflection
      const double cosd = std::cos(star.dec_deg * kRad);
      double ri, di, eo;
      eraAtci13(star.ra_deg * kRad, star.dec_deg * kRad, star.pmra_mas_yr / 1000 / kArcsecPerRad / cosd,
                star.pmdec_mas_yr / 1000 / kArcsecPerRad, 0, 0, 2451545.0, jd - 2451545.0, &ri, &di, &eo);
      const EquatorialPlace p = apparent_star_place(star, jd);
      EXPECT_GE(p.ra_deg, 0);
      EXPECT_LT(p.ra_deg, 360);
      worst = std::max(worst, separation_arcsec(p.ra_deg, p.dec_deg, eraAnp(ri - eo) / kRad, di / kRad));
      ++compared;
    }
  }
  EXPECT_GT(compared, 3000);
  EXPECT_LT(worst, 0.5);
  std::printf("apparent places: worst separation from eraAtci13 %.3f\" over %d cases\n", worst, compared);
}

TEST(ApparentStarPlace, AtJ2000OnlyNutationAndAberration) {
  const CatalogueStar star{"x", 101.287, -16.716, 0, 0, 2000};
  const EquatorialPlace p = apparent_star_place(star, 2451545.0);
  const double sep = separation_arcsec(p.ra_deg, p.dec_deg, star.ra_deg, star.dec_deg);
  EXPECT_GT(sep, 5);
  EXPECT_LT(sep, 60);
  // The epoch shifts the proper motion: a star at epoch 2010 with 1000 mas/yr
  // in declination sits 10" further south at J2000.0.
  const CatalogueStar moving{"y", 101.287, -16.716, 0, 1000, 2010};
  EXPECT_NEAR(apparent_star_place(moving, 2451545.0).dec_deg - p.dec_deg, -10.0 / 3600, 1e-6);
}

// The whole chain of the star check against ERFA's observed place with no
// refraction, no polar motion and the same UT1 - UTC.
TEST(HorizontalPosition, ChainAgainstEraAtco13) {
  const auto stars = random_stars(40, 7);
  const auto times = random_instants(40, 8);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> lat(-70, 70), lon(-180, 180), dut(-0.9, 0.9);
  double worst = 0;
  int compared = 0;
  for (const CatalogueStar& star : stars) {
    for (double t : times) {
      const double phi = lat(rng), lambda = lon(rng), dut1 = dut(rng);
      const double jd = julian_date_tt(t);
      if (sun_elongation(star.ra_deg, star.dec_deg, jd) < 20) continue;
      const double cosd = std::cos(star.dec_deg * kRad);
      double aob, zob, hob, dob, rob, eo;
      ASSERT_GE(eraAtco13(star.ra_deg * kRad, star.dec_deg * kRad, star.pmra_mas_yr / 1000 / kArcsecPerRad / cosd,
                          star.pmdec_mas_yr / 1000 / kArcsecPerRad, 0, 0, 2440587.5, t / 86400.0, dut1,
                          lambda * kRad, phi * kRad, 0, 0, 0, 0, 0, 0, 0.55, &aob, &zob, &hob, &dob, &rob, &eo),
                0);
      const EquatorialPlace p = apparent_star_place(star, jd);
      const double h = mean_sidereal_angle(t + dut1) + equation_of_equinoxes(jd) + lambda - p.ra_deg;
      const HorizontalPlace ours = horizontal_position(h, p.dec_deg, phi);
      EXPECT_LT(ours.azimuth_deg, 360);
      const double alt = 90 - zob / kRad;
      if (alt > 89) continue;  // azimuth undefined at the zenith
      worst = std::max(worst, separation_arcsec(ours.azimuth_deg, ours.altitude_deg, aob / kRad, alt));
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_LT(worst, 0.5);
  std::printf("alt/az chain: worst separation from eraAtco13 %.3f\" over %d cases\n", worst, compared);
}

TEST(HorizontalPosition, Cardinal) {
  // On the meridian south of the zenith, and due east on the horizon at the equator.
  HorizontalPlace p = horizontal_position(0, 10, 50);
  EXPECT_NEAR(p.altitude_deg, 50, 1e-12);
  EXPECT_NEAR(p.azimuth_deg, 180, 1e-12);
  p = horizontal_position(-90, 0, 0);
  EXPECT_NEAR(p.altitude_deg, 0, 1e-12);
  EXPECT_NEAR(p.azimuth_deg, 90, 1e-12);
  // North of the zenith the azimuth is 0, never 360.
  p = horizontal_position(0, 60, 50);
  EXPECT_NEAR(p.altitude_deg, 80, 1e-12);
  EXPECT_GE(p.azimuth_deg, 0);
  EXPECT_LT(p.azimuth_deg, 1e-9);
}


TEST(SolarPosition, AgainstAstropy) {
  const auto rows = testing::read_sun_golden();
  ASSERT_EQ(rows.size(), 3000u);
  double worst_alt = 0, worst_az = 0;
  for (const testing::SunRow& r : rows) {
    const SunPosition p = solar_position_geometric(r.t, r.lat, r.lon);
    worst_alt = std::max(worst_alt, std::fabs(p.elevation_deg - r.alt));
    worst_az = std::max(worst_az, std::fabs(std::remainder(p.azimuth_deg - r.az, 360.0)) * std::cos(r.alt * kRad));
    EXPECT_LT(p.azimuth_deg, 360);
  }
  EXPECT_LT(worst_alt, 0.02);
  EXPECT_LT(worst_az, 0.02);
  std::printf("sun: worst |alt - astropy| %.4f deg, |az - astropy| cos(alt) %.4f deg\n", worst_alt, worst_az);
}

TEST(SolarPosition, NoonAzimuthAndPoles) {
  // 2024-03-20, an instant of true solar noon on the Greenwich meridian: find
  // the minute where the hour angle crosses zero and check both hemispheres.
  const double day = midnight(2024, 3, 20);
  double noon = day;
  double best = 1e9;
  for (double t = day + 11 * 3600; t < day + 13 * 3600; t += 0.5) {
    const double d = std::fabs(std::remainder(solar_position(t, 45, 0).azimuth_deg - 180, 360));
    if (d < best) best = d, noon = t;
  }
  EXPECT_LT(best, 0.01);
  EXPECT_NEAR(solar_position(noon, 45, 0).azimuth_deg, 180, 0.01);
  const double south = solar_position(noon, -45, 0).azimuth_deg;
  EXPECT_LT(std::min(south, 360 - south), 0.01);
  // At the pole the elevation is the declination whatever the longitude.
  const double t = midnight(2024, 6, 21) + 7200;
  const double at_pole = solar_position_geometric(t, 90, 0).elevation_deg;
  EXPECT_NEAR(at_pole, 23.43, 0.02);
  for (double lon : {-120.0, 0.0, 77.0}) {
    const SunPosition p = solar_position_geometric(t, 90, lon);
    EXPECT_NEAR(p.elevation_deg, at_pole, 1e-9);
    EXPECT_GE(p.azimuth_deg, 0);
    EXPECT_LT(p.azimuth_deg, 360);
  }
  EXPECT_NEAR(solar_position_geometric(t, -90, 0).elevation_deg, -at_pole, 1e-9);
}

TEST(SolarRefraction, BranchesAndBoundaries) {
  EXPECT_EQ(solar_refraction_arcsec(85.01), 0);
  EXPECT_EQ(solar_refraction_arcsec(90), 0);
  // Below -0.575 the last branch: -20.772 / tan(e).
  EXPECT_NEAR(solar_refraction_arcsec(-2), -20.772 / std::tan(-2 * kRad), 1e-9);
  EXPECT_NEAR(solar_refraction_arcsec(0), 1735, 1e-12);
  EXPECT_NEAR(solar_refraction_arcsec(45), 58.1 - 0.07 + 0.000086, 1e-9);
  // The published branches nearly meet: 5.08" at 85 degrees (where the formula
  // stops at 0), 1.71" at 5 degrees and 0.09" at -0.575 degrees.
  struct Edge {
    double at, jump;
  } edges[] = {{85, 5.1}, {5, 1.75}, {-0.575, 0.1}};
  for (const Edge& e : edges) {
    const double below = solar_refraction_arcsec(e.at), above = solar_refraction_arcsec(std::nextafter(e.at, 100));
    EXPECT_LT(std::fabs(below - above), e.jump) << e.at << ": " << below << " vs " << above;
  }
  // Through solar_position the refraction is added once.
  const double t = midnight(2024, 6, 21) + 7200;
  EXPECT_NEAR(solar_position(t, 50, 10).elevation_deg - solar_position_geometric(t, 50, 10).elevation_deg,
              solar_refraction_arcsec(solar_position_geometric(t, 50, 10).elevation_deg) / 3600, 1e-12);
}

}  // namespace
}  // namespace orv::geocode
