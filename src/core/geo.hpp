#pragma once

#include <cmath>

namespace orv::core {

// A position in degrees on the globe; written so that NaN fails too.
inline bool is_valid_lat_lon(double lat, double lon) { return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0; }

}  // namespace orv::core
