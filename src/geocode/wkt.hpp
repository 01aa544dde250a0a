#pragma once
// WKT literals of WGS 84 places (longitude first, always), the local projection
// around a claimed point, and the polygon-near-or-contains test of coverage.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::geocode {

// Degrees; positions read from WKT have |lon| <= 180 and |lat| <= 90.
struct Position {
  double lon = 0;
  double lat = 0;
  bool operator==(const Position&) const = default;
};
// At least 3 positions; the closing edge back to the first always belongs to it.
using Ring = std::vector<Position>;

struct Point {
  Position position;
  bool operator==(const Point&) const = default;
};
// The first ring is the outer boundary, the others are holes.
struct Polygon {
  std::vector<Ring> rings;
  bool operator==(const Polygon&) const = default;
};
struct MultiPolygon {
  std::vector<std::vector<Ring>> polygons;
  bool operator==(const MultiPolygon&) const = default;
};
using Geometry = std::variant<Point, Polygon, MultiPolygon>;

// Metres per degree of the local projection.
inline constexpr double kMetresPerDegree = 111195.08023353292;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// None: the literal is not WGS 84 WKT (and nothing of it is used).
std::optional<Geometry> parse_wkt_geometry(std::string_view literal);
// "lon lat [more...]": the first two white-space-separated pieces.
std::optional<Position> parse_wkt_point(std::string_view text);
// Groups split at depth-0 commas, each trimmed; none when the parentheses do not balance.
std::optional<std::vector<std::string>> split_wkt_groups(std::string_view text);
// "((ring), (ring), ...)".
std::optional<std::vector<Ring>> parse_wkt_polygon(std::string_view text);
// Each group "(lon lat, lon lat, ...)" as one ring of at least 3 positions.
std::optional<std::vector<Ring>> parse_wkt_ring_list(const std::vector<std::string>& groups);
// Each group a polygon as parse_wkt_polygon reads it.
std::optional<std::vector<std::vector<Ring>>> parse_wkt_multipolygon(const std::vector<std::string>& groups);

struct LocalOffset {
  double north = 0;  // metres
  double east = 0;   // metres
};
// Equirectangular projection around the claim, longitude difference wrapped once.
LocalOffset local_offset(Position position, double claim_lon, double claim_lat);

// True when an edge lies within radius_m of the claim, or the claim lies inside
// the outer ring and outside every hole.
bool polygon_near_or_contains(const std::vector<Ring>& rings, double claim_lon, double claim_lat, double radius_m);

}  // namespace orv::geocode
