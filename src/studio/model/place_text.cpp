/*
 * Reads a typed place, either "lat, lon" or a WKT point, into a pair with the latitude first. Both
 * forms end in the same range check.
 */
#include "studio/model/place_text.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

std::optional<std::pair<double, double>> parse_point(std::string_view raw) {
  std::string_view text = core::trim_white_space(raw);
  std::optional<double> lat;
  std::optional<double> lon;
  // Only these two spellings select the WKT form; any other text must hold a comma.
  if (text.size() >= 5 && (text.substr(0, 5) == "POINT" || text.substr(0, 5) == "point")) {
    std::string_view rest = core::trim_white_space(text.substr(5));
    while (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    auto pieces = core::split_white_space(rest);
    if (pieces.size() < 2) return std::nullopt;
    // WKT puts the longitude first: "POINT(10.75 59.91)" gives latitude 59.91 and longitude 10.75.
    // Pieces after the second, such as a height, are ignored.
    lon = core::parse_decimal(pieces[0]);
    lat = core::parse_decimal(pieces[1]);
  } else {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    lat = core::parse_decimal(core::trim_white_space(text.substr(0, comma)));
    lon = core::parse_decimal(core::trim_white_space(text.substr(comma + 1)));
  }
  if (!lat || !lon) return std::nullopt;
  if (!core::is_valid_lat_lon(*lat, *lon)) return std::nullopt;
  return std::make_pair(*lat, *lon);
}

}  // namespace orv::studio
