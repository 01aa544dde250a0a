/*
 * Reads WKT points, polygons and multipolygons into geometry, and tests whether a polygon contains
 * a claimed point or passes near it. parse_wkt_geometry strips a reference-system prefix and picks
 * the parser by keyword; polygon text is split at its outer commas into rings, multipolygon text
 * first into polygons. A part that fails to parse makes the whole result nullopt, so callers never
 * get half a shape. The distance test works in metres on a plane centred on the claim.
 */
#include "geocode/wkt.hpp"

#include <algorithm>
#include <cmath>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::geocode {
namespace {

// The text between an opening '(' at the start and a ')' at the end.
std::optional<std::string_view> inside_parentheses(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::optional<Position> parse_wkt_point(std::string_view text) {
  auto pieces = core::split_white_space(text);
  // Pieces after the second are ignored, so "4.9 52.4 10" reads as longitude 4.9 and latitude
  // 52.4.
  if (pieces.size() < 2) return std::nullopt;
  auto lon = core::parse_decimal(pieces[0]);
  auto lat = core::parse_decimal(pieces[1]);
  if (!lon || !lat) return std::nullopt;
  // Written as negated bounds so that a NaN never passes.
  if (!core::is_valid_lat_lon(*lat, *lon)) return std::nullopt;
  return Position{*lon, *lat};
}

std::optional<std::vector<std::string>> split_wkt_groups(std::string_view text) {
  std::vector<std::string> groups;
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Checked at each step, because ")(" would also end at depth zero.
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      // Only a comma outside all parentheses separates: "(0 0, 1 0), (2 2, 3 2)" gives two groups,
      // not four.
      groups.emplace_back(core::trim_white_space(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (depth != 0) return std::nullopt;
  // The last group has no comma after it. Empty text therefore gives one empty group, which
  // parse_wkt_ring_list rejects for its lack of parentheses.
  groups.emplace_back(core::trim_white_space(text.substr(start)));
  return groups;
}

std::optional<std::vector<Ring>> parse_wkt_ring_list(const std::vector<std::string>& groups) {
  std::vector<Ring> rings;
  rings.reserve(groups.size());
  for (const auto& group : groups) {
    auto inner = inside_parentheses(group);
    if (!inner) return std::nullopt;
    Ring ring;
    size_t start = 0;
    while (true) {
      size_t comma = inner->find(',', start);
      auto position = parse_wkt_point(inner->substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (!position) return std::nullopt;
      ring.push_back(*position);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // The ring need not repeat its first position at the end, as the loops over edges wrap from
    // the last position to the first.
    if (ring.size() < 3) return std::nullopt;
    rings.push_back(std::move(ring));
  }
  return rings;
}

std::optional<std::vector<Ring>> parse_wkt_polygon(std::string_view text) {
  auto inner = inside_parentheses(core::trim_white_space(text));
  if (!inner) return std::nullopt;
  auto groups = split_wkt_groups(*inner);
  if (!groups) return std::nullopt;
  return parse_wkt_ring_list(*groups);
}

std::optional<std::vector<std::vector<Ring>>> parse_wkt_multipolygon(const std::vector<std::string>& groups) {
  std::vector<std::vector<Ring>> polygons;
  polygons.reserve(groups.size());
  for (const auto& group : groups) {
    // Each group still has its own outer parentheses, which parse_wkt_polygon takes off.
    auto rings = parse_wkt_polygon(group);
    if (!rings) return std::nullopt;
    polygons.push_back(std::move(*rings));
  }
  return polygons;
}

std::optional<Geometry> parse_wkt_geometry(std::string_view literal) {
  std::string_view text = core::trim_white_space(literal);
  if (text.starts_with('<')) {
    size_t close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view iri = text.substr(1, close - 1);
    // Only the end of the IRI is compared, so its different spellings pass. Other reference
    // systems are refused, since nothing here reprojects coordinates.
    if (!iri.ends_with("CRS84") && !iri.ends_with("4326")) return std::nullopt;
    text = core::trim_leading_white_space(text.substr(close + 1));
  }
  // The prefix is 10 characters long. Another SRID stays in the text, becomes part of the keyword
  // and so matches no geometry.
  if (text.starts_with("SRID=4326;")) text = core::trim_leading_white_space(text.substr(10));
  size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string name = ascii_upper(core::trim_white_space(text.substr(0, open)));
  std::string_view body = core::trim_white_space(text.substr(open));
  if (name == "POINT") {
    auto inner = inside_parentheses(body);
    if (!inner) return std::nullopt;
    auto position = parse_wkt_point(*inner);
    if (!position) return std::nullopt;
    return Point{*position};
  }
  if (name == "POLYGON") {
    auto rings = parse_wkt_polygon(body);
    if (!rings) return std::nullopt;
    return Polygon{std::move(*rings)};
  }
  if (name == "MULTIPOLYGON") {
    auto inner = inside_parentheses(body);
    if (!inner) return std::nullopt;
    auto groups = split_wkt_groups(*inner);
    if (!groups) return std::nullopt;
    auto polygons = parse_wkt_multipolygon(*groups);
    if (!polygons) return std::nullopt;
    return MultiPolygon{std::move(*polygons)};
  }
  return std::nullopt;
}

LocalOffset local_offset(Position position, double claim_lon, double claim_lat) {
  double dlon = position.lon - claim_lon;
  // Takes the short way across the antimeridian: 179.9 against a claim at -179.9 differs by 359.8,
  // which becomes -0.2.
  if (dlon > 180.0) {
    dlon -= 360.0;
  } else if (dlon < -180.0) {
    dlon += 360.0;
  }
  return LocalOffset{(position.lat - claim_lat) * kMetresPerDegree,
                     dlon * kMetresPerDegree * std::cos(claim_lat * kRadiansPerDegree)};
}

namespace {

// Distance from the origin to the segment a-b, in the projected plane.
double distance_to_edge(LocalOffset a, LocalOffset b) {
  double dx = b.east - a.east;
  double dy = b.north - a.north;
  double len2 = dx * dx + dy * dy;
  double t = 0;
  // Projects the origin onto the edge's line and clamps to its ends. From east -3, north 4 to east
  // 3, north 4, t is 18 / 36 = 0.5 and the distance 4. A repeated closing position makes an edge
  // of no length, which keeps t at 0 instead of dividing by zero.
  if (len2 != 0) t = std::clamp((-a.east * dx - a.north * dy) / len2, 0.0, 1.0);
  return std::hypot(a.east + t * dx, a.north + t * dy);
}

// Even-odd ray cast along +longitude, in unwrapped degree differences.
bool origin_inside(const Ring& ring, double lon0, double lat0) {
  bool inside = false;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Position& p = ring[i];
    const Position& q = ring[(i + 1) % ring.size()];
    double x0 = p.lon - lon0, y0 = p.lat - lat0;
    double x1 = q.lon - lon0, y1 = q.lat - lat0;
    // Comparing with > 0 on both ends counts a vertex level with the origin as below it, so a ring
    // crossing there flips the result once. Level edges are skipped, which keeps y1 - y0 from
    // being zero.
    if ((y0 > 0) != (y1 > 0) && x0 + (x1 - x0) * (0 - y0) / (y1 - y0) > 0) inside = !inside;
  }
  return inside;
}

}  // namespace

// Edges of holes are measured too, so a claim inside a hole still matches within radius_m of its
// rim. Failing that, the claim must lie inside the first ring and outside the later ones, which
// act as holes.
bool polygon_near_or_contains(const std::vector<Ring>& rings, double claim_lon, double claim_lat, double radius_m) {
  for (const auto& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      LocalOffset a = local_offset(ring[i], claim_lon, claim_lat);
      LocalOffset b = local_offset(ring[(i + 1) % ring.size()], claim_lon, claim_lat);
      if (radius_m >= distance_to_edge(a, b)) return true;
    }
  }
  if (rings.empty() || !origin_inside(rings.front(), claim_lon, claim_lat)) return false;
  for (size_t i = 1; i < rings.size(); ++i) {
    if (origin_inside(rings[i], claim_lon, claim_lat)) return false;
  }
  return true;
}

}  // namespace orv::geocode
