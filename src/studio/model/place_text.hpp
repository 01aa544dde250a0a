#pragma once
// A place as a person writes it.
#include <optional>
#include <string_view>
#include <utility>

namespace orv::studio {

// "lat, lon" or a WKT point "POINT(lon lat)" / "point (lon lat)"; (lat, lon)
// only when both read and lie within ±90 and ±180.
std::optional<std::pair<double, double>> parse_point(std::string_view text);

}  // namespace orv::studio
