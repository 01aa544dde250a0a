#pragma once
// The trial-instant sweeps behind the shadow and star checks: which instants
// put the sun or the named stars where the recording's bearings say.
// Times are Unix seconds (UTC, or UT1 where named), angles degrees.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geocode/sky.hpp"

namespace orv::geocode {

struct ShadowBearing {
  double azimuth_lo_deg = 0;  // used as written: 350 to 370 spans north, 350 to 10 does not
  double azimuth_hi_deg = 0;
  double offset_s = 0;  // the image's time after the first frame
};

struct AngleInterval {
  double lo = 0;
  double hi = 0;
};

struct StarBearing {
  std::optional<AngleInterval> azimuth;
  std::optional<AngleInterval> altitude;  // apparent
  std::string star;                       // the catalogue's "name", byte for byte
  double offset_s = 0;
};

struct ShadowSettings {
  double min_sun_elevation_deg = 3;
  double bearing_tolerance_deg = 0.1;
  double lag_step_s = 10;
};

struct StarSettings {
  double min_star_altitude_deg = 10;
  double position_tolerance_arcsec = 1;
  double refraction_uncertainty = 0.03;
  double pressure_hpa = 1010;
  double temperature_c = 10;
  double ut1_bound_s = 0.9;
  double ut1_accuracy_s = 0.0001;
  double max_eop_gap_s = 259200;
  double lag_step_s = 0.02;
};

// No sweep runs more instants than this (a 9-day span at 0.02 s is 38.9 million).
inline constexpr uint64_t kMaxTrialInstants = 50'000'000;

// floor((to - from)/step) + 1 instants from `from`; a negative or not-a-number
// quotient gives one. None when that is more than kMaxTrialInstants.
std::optional<uint64_t> trial_instant_count(double from, double to, double step);

// The distance of an azimuth from an interval's middle, in [0, 180].
double azimuth_distance(double azimuth, double middle);

// Whether the sun stands at least min_sun_elevation_deg high at any instant of
// the claimed window's grid; stops at the first that does.
bool sun_up_during(double lat, double lon, double from, uint64_t instants, const ShadowSettings& settings);

struct SweepCount {
  uint64_t instants = 0;
  uint64_t fitting = 0;
  uint64_t runs = 0;  // of consecutive fitting instants
  std::optional<double> first;
  std::optional<double> last;
};

// Instants from + j * lag_step_s that fit every shadow bearing.
SweepCount sweep_shadow(const std::vector<ShadowBearing>& bearings, double lat, double lon, double from,
                        uint64_t instants, const ShadowSettings& settings);

// One bearing with its star's apparent place for a stretch of the sweep.
struct StarTarget {
  const StarBearing* bearing = nullptr;
  EquatorialPlace place;
};

// The apparent places and the equation of the equinoxes used for the instants
// of one UTC day (or of the whole sweep when it lies within one day).
struct SweepDay {
  double until = 0;  // the stretch ends before this UT1 instant
  double equation_of_equinoxes = 0;
  std::vector<StarTarget> targets;
};

struct StarSweep {
  SweepCount all;
  // The fitting instants inside the device clock's span, when one was given.
  std::optional<double> clock_first;
  std::optional<double> clock_last;
};

// Whether one bearing passes at a UT1 instant with the star at `place`; p is the
// position tolerance in degrees.
bool star_bearing_fits(const StarBearing& bearing, const EquatorialPlace& place, double ut1, double equation,
                       double lat, double lon, double p, const StarSettings& settings);

// Gives the stretch that holds a UT1 instant; asked again once an instant
// reaches the stretch's `until`, so only stretches with instants are computed.
using SweepDays = std::function<SweepDay(double ut1)>;

// Instants start + k * lag_step_s (UT1) that fit every bearing, with the places of
// the stretch each instant falls in; `clock_span` picks out the device clock's instants.
StarSweep sweep_stars(const SweepDays& day_for, double lat, double lon, double p, double start, uint64_t instants,
                      std::optional<std::pair<double, double>> clock_span, const StarSettings& settings);

}  // namespace orv::geocode
