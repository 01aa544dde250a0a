#pragma once
// The shadow and star checks: when, near the claimed place, the sky looked like
// the bearings measured in the recording's images. Neither fails as a call;
// every problem is an outcome with its detail.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geocode/check_outcome.hpp"
#include "geocode/datasets.hpp"
#include "geocode/sky_sweep.hpp"

namespace orv::geocode {

// The longest claimed window a check searches, and the longest searched span
// (the window with its margins).
inline constexpr double kMaxClaimWindowS = 7 * 86400.0;
inline constexpr double kMaxSearchSpanS = 9 * 86400.0;

struct StarCheck {
  CheckOutcome first_frame;
  std::optional<CheckOutcome> ut1;         // exactly when a device-clock band was given
  std::vector<std::string> datasets_used;  // the catalogue's id, then the record's that gave the band
  BandInterval ut1_band{0, 0};             // the UT1 - UTC band the sweep used
  bool eop_used = false;                   // whether an Earth-orientation record gave that band
};

CheckOutcome check_shadow(bool image, const std::vector<ShadowBearing>& bearings, double lat, double lon,
                          double claim_from, double claim_to, double search_from, double search_to,
                          const ShadowSettings& settings);

// `datasets` are those that cover the claim, in the run's order; device_clock is
// the (lower, upper) UTC time of the first frame by the device's clock. Tables
// are read only from inside the workspace: through the reads the datasets'
// confinement attached, or, for datasets made by code, confined to `workspace`
// first. A refused star catalogue or record gives its refusal, never a pass.
StarCheck check_stars(bool image, const std::vector<StarBearing>& bearings,
                      const std::vector<ReferenceDataset>& datasets, double lat, double lon, double radius_m,
                      double search_from, double search_to, std::optional<std::pair<double, double>> device_clock,
                      const StarSettings& settings, const std::string& workspace);

// The tolerance of a star bearing for the claimed radius: the radius as an angle
// at the Earth's centre, in degrees, plus the position tolerance.
double star_position_tolerance_deg(double radius_m, const StarSettings& settings);

}  // namespace orv::geocode
