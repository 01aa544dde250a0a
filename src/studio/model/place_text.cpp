#include "studio/model/place_text.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

namespace {

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  size_t piece_start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    char32_t cp = core::next_code_point(text, pos);
    if (core::is_white_space(cp)) {
      if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = std::string_view::npos;
    } else if (piece_start == std::string_view::npos) {
      piece_start = at;
    }
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace

std::optional<std::pair<double, double>> parse_point(std::string_view raw) {
  std::string_view text = core::trim_white_space(raw);
  std::optional<double> lat;
  std::optional<double> lon;
  if (text.size() >= 5 && (text.substr(0, 5) == "POINT" || text.substr(0, 5) == "point")) {
    std::string_view rest = core::trim_white_space(text.substr(5));
    while (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    auto pieces = split_white_space(rest);
    if (pieces.size() < 2) return std::nullopt;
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
