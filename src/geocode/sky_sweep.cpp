/*
 * Steps through evenly spaced instants in rising order and tests the bearings at each, keeping
 * only counts and the first and last fits, so memory does not grow with the span. Callers size the
 * grid with trial_instant_count first and pass the count in. The star sweep holds on to one
 * stretch of star places and asks for the next when an instant reaches its end.
 */
#include "geocode/sky_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv::geocode {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// Counts runs: a fitting instant after a failing one (or first) starts one.
struct Runs {
  SweepCount& count;
  bool previous_fit = false;
  // Has to be called in time order. Fits of yes, yes, no, yes give three fitting instants in two
  // runs.
  void add(double instant, bool fit) {
    if (fit) {
      ++count.fitting;
      if (!previous_fit) ++count.runs;
      if (!count.first) count.first = instant;
      count.last = instant;
    }
    previous_fit = fit;
  }
};

}  // namespace

std::optional<uint64_t> trial_instant_count(double from, double to, double step) {
  const double quotient = std::floor((to - from) / step);
  // Written as a negation so that NaN is caught too. Both tests come before the cast, which is
  // undefined for values outside the integer's range. From 0 to 25 with a step of 10 the quotient
  // is 2, giving instants 0, 10 and 20.
  if (!(quotient >= 0)) return 1;
  if (quotient >= static_cast<double>(kMaxTrialInstants)) return std::nullopt;
  return static_cast<uint64_t>(quotient) + 1;
}

double azimuth_distance(double azimuth, double middle) {
  // Takes the shorter way round: 359 against 1 reduces to 358, which gives 2.
  const double d = reduce_degrees(azimuth - middle);
  return std::min(d, 360.0 - d);
}

bool sun_up_during(double lat, double lon, double from, uint64_t instants, const ShadowSettings& settings) {
  for (uint64_t i = 0; i < instants; ++i) {
    const double t = from + static_cast<double>(i) * settings.lag_step_s;
    if (solar_position(t, lat, lon).elevation_deg >= settings.min_sun_elevation_deg) return true;
  }
  return false;
}

SweepCount sweep_shadow(const std::vector<ShadowBearing>& bearings, double lat, double lon, double from,
                        uint64_t instants, const ShadowSettings& settings) {
  SweepCount count;
  count.instants = instants;
  Runs runs{count};
  for (uint64_t j = 0; j < instants; ++j) {
    // Multiplying by the index keeps rounding errors from adding up over a long grid.
    const double l = from + static_cast<double>(j) * settings.lag_step_s;
    const bool fit = std::all_of(bearings.begin(), bearings.end(), [&](const ShadowBearing& b) {
      const SunPosition sun = solar_position(l + b.offset_s, lat, lon);
      if (!(sun.elevation_deg >= settings.min_sun_elevation_deg)) return false;
      const double middle = (b.azimuth_lo_deg + b.azimuth_hi_deg) / 2;
      const double half = (b.azimuth_hi_deg - b.azimuth_lo_deg) / 2;
      // A shadow points away from the sun, hence the half turn. For an interval of 350 to 370 the
      // middle is 360; a sun at 185 casts its shadow at 5, which is 5 from the middle and within
      // the half width of 10.
      return azimuth_distance(reduce_degrees(sun.azimuth_deg + 180), middle) <= half + settings.bearing_tolerance_deg;
    });
    runs.add(l, fit);
  }
  return count;
}

bool star_bearing_fits(const StarBearing& bearing, const EquatorialPlace& place, double ut1, double equation,
                       double lat, double lon, double p, const StarSettings& settings) {
  const double h = mean_sidereal_angle(ut1 + bearing.offset_s) + equation + lon - place.ra_deg;
  const HorizontalPlace sky = horizontal_position(h, place.dec_deg, lat);
  if (!(sky.altitude_deg >= settings.min_star_altitude_deg)) return false;
  if (bearing.azimuth) {
    const double middle = (bearing.azimuth->lo + bearing.azimuth->hi) / 2;
    const double half = (bearing.azimuth->hi - bearing.azimuth->lo) / 2;
    // The same shift on the sky covers more azimuth the higher the star stands: at 60° altitude
    // the tolerance doubles. The floor of 0.05 limits the widening to 20 times p near the zenith,
    // where the cosine nears zero.
    const double widen = p / std::max(std::cos(sky.altitude_deg * kRad), 0.05);
    if (!(azimuth_distance(sky.azimuth_deg, middle) <= half + widen)) return false;
  }
  if (bearing.altitude) {
    // Refraction is in degrees, about 0.09 at 10° altitude with the default air. Altitudes below
    // -1 use its value at -1, which keeps the formula away from its pole near -5.11.
    const double hr = std::max(sky.altitude_deg, -1.0);
    const double refraction = 1.02 / std::tan((hr + 10.3 / (hr + 5.11)) * kRad) / 60.0 * settings.pressure_hpa /
                              1010.0 * 283.0 / (273.0 + settings.temperature_c);
    const double middle = (bearing.altitude->lo + bearing.altitude->hi) / 2;
    const double half = (bearing.altitude->hi - bearing.altitude->lo) / 2;
    if (!(std::fabs(sky.altitude_deg + refraction - middle) <= half + p + settings.refraction_uncertainty * refraction))
      return false;
  }
  return true;
}

StarSweep sweep_stars(const SweepDays& day_for, double lat, double lon, double p, double start, uint64_t instants,
                      std::optional<std::pair<double, double>> clock_span, const StarSettings& settings) {
  StarSweep sweep;
  sweep.all.instants = instants;
  Runs runs{sweep.all};
  std::optional<SweepDay> day;
  for (uint64_t k = 0; k < instants; ++k) {
    const double u = start + static_cast<double>(k) * settings.lag_step_s;
    // A stretch is reused until `until`, which works because u only grows.
    if (!day || !(u < day->until)) day = day_for(u);
    bool fit = true;
    for (const StarTarget& target : day->targets) {
      if (!star_bearing_fits(*target.bearing, target.place, u, day->equation_of_equinoxes, lat, lon, p, settings)) {
        fit = false;
        break;
      }
    }
    runs.add(u, fit);
    if (fit && clock_span && u >= clock_span->first && u <= clock_span->second) {
      if (!sweep.clock_first) sweep.clock_first = u;
      sweep.clock_last = u;
    }
  }
  return sweep;
}

}  // namespace orv::geocode
