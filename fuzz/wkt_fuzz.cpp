// The WKT reader on any text: a geometry it gives holds only positions in range,
// rings of at least three positions, and the coverage tests on it end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geocode/wkt.hpp"

namespace {

void check_rings(const std::vector<orv::geocode::Ring>& rings) {
  if (rings.empty()) __builtin_trap();
  for (const auto& ring : rings) {
    if (ring.size() < 3) __builtin_trap();
    for (const auto& p : ring) {
      if (!(std::fabs(p.lon) <= 180) || !(std::fabs(p.lat) <= 90)) __builtin_trap();
    }
  }
  orv::geocode::polygon_near_or_contains(rings, rings[0][0].lon + 0.5, rings[0][0].lat, 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto geometry = orv::geocode::parse_wkt_geometry(text);
  if (!geometry) return 0;
  if (const auto* point = std::get_if<orv::geocode::Point>(&*geometry)) {
    const auto& p = point->position;
    if (!(std::fabs(p.lon) <= 180) || !(std::fabs(p.lat) <= 90)) __builtin_trap();
    auto o = orv::geocode::local_offset(p, -p.lon, -p.lat);
    if (!std::isfinite(o.north) || !std::isfinite(o.east)) __builtin_trap();
  } else if (const auto* polygon = std::get_if<orv::geocode::Polygon>(&*geometry)) {
    check_rings(polygon->rings);
  } else {
    for (const auto& rings : std::get<orv::geocode::MultiPolygon>(*geometry).polygons) check_rings(rings);
  }
  return 0;
}
