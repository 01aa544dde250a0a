#include "geocode/wkt.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <cmath>
#include <string>

namespace orv::geocode {
namespace {

std::optional<Position> point_of(std::string_view literal) {
  auto g = parse_wkt_geometry(literal);
  if (!g || !std::holds_alternative<Point>(*g)) return std::nullopt;
  return std::get<Point>(*g).position;
}

TEST(WktGeometry, PointForms) {
  struct Case {
    const char* literal;
    bool reads;
  } cases[] = {
      {"POINT(10 50)", true},
      {"point (10 50)", true},
      {"  POINT ( 10   50 )  ", true},
      {"SRID=4326;POINT(10 50)", true},
      {"<http://www.opengis.net/def/crs/OGC/1.3/CRS84> POINT(10 50)", true},
      {"<http://www.opengis.net/def/crs/EPSG/0/4326> POINT(10 50)", true},  // still longitude first
      {"<http://www.opengis.net/def/crs/EPSG/0/4326>SRID=4326; POINT(10 50)", true},
      {"POINT(10 50 120)", true},  // a third coordinate is dropped
      {"POINT(+10 50)", true},
      {"<http://www.opengis.net/def/crs/EPSG/0/3857> POINT(10 50)", false},
      {"<http://www.opengis.net/def/crs/OGC/1.3/CRS84 POINT(10 50)", false},
      {"srid=4326;POINT(10 50)", false},
      {"POINT Z (10 50 3)", false},
      {"POINT EMPTY", false},
      {"", false},
      {"   ", false},
      {"LINESTRING(0 0, 1 1)", false},
      {"(10 50)", false},
      {"POINT(10)", false},
      {"POINT(190 0)", false},
      {"POINT(0 95)", false},
      {"POINT(nan 0)", false},  // not a number is never a position
      {"POINT(0 NaN)", false},
      {"POINT(inf 0)", false},
      {"POINT(10,5 50)", false},
      {"POINT(10 50", false},
      {"POINT((10 50))", false},
  };
  for (const auto& c : cases) {
    auto p = point_of(c.literal);
    EXPECT_EQ(p.has_value(), c.reads) << c.literal;
    if (p && c.reads) {
      EXPECT_EQ(p->lon, 10) << c.literal;
      EXPECT_EQ(p->lat, 50) << c.literal;
    }
  }
}

TEST(WktGeometry, PolygonsAndMultipolygons) {
  auto g = parse_wkt_geometry("POLYGON((0 0, 1 0, 1 1))");
  ASSERT_TRUE(g && std::holds_alternative<Polygon>(*g));
  const auto& rings = std::get<Polygon>(*g).rings;
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0], (Ring{{0, 0}, {1, 0}, {1, 1}}));

  auto m = parse_wkt_geometry("MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5), (5.1 5.1, 5.2 5.1, 5.2 5.2)))");
  ASSERT_TRUE(m && std::holds_alternative<MultiPolygon>(*m));
  const auto& polygons = std::get<MultiPolygon>(*m).polygons;
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0].size(), 1u);
  EXPECT_EQ(polygons[1].size(), 2u);

  for (const char* bad : {
           "POLYGON((0 0, 1 0))",                                      // too few positions
           "POLYGON((0 0, 1 0, 1 1)",                                  // unbalanced
           "POLYGON((0 0, 1 0, 1 1)))",                                // unbalanced the other way
           "POLYGON()",                                                //
           "POLYGON((0 0, 1 0, x 1))",                                 //
           "MULTIPOLYGON(((0 0, 1 0, 1 1)), ((5 5, 6 5)))",            // one bad ring
           "MULTIPOLYGON(((0 0, 1 0, 1 1)), ((5 5, 6 5, 6 6), (1 1)))",  // a bad hole
           "MULTIPOLYGON(((0 0, 1 0, nan 1)))",                        //
           "MULTIPOLYGON((0 0, 1 0, 1 1))",                            // a polygon without its ring parentheses
       }) {
    EXPECT_FALSE(parse_wkt_geometry(bad).has_value()) << bad;
  }
}

TEST(WktGeometry, GroupsSplitAtTopLevelCommas) {
  auto groups = split_wkt_groups(" (a, b) , (c) ,");
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<std::string>{"(a, b)", "(c)", ""}));
  EXPECT_FALSE(split_wkt_groups("(a))(").has_value());
  EXPECT_FALSE(split_wkt_groups("((a)").has_value());
  EXPECT_EQ(split_wkt_groups("")->size(), 1u);
}

TEST(WktGeometry, LocalOffsetWrapsTheAntimeridian) {
  LocalOffset o = local_offset({-179.9, 0}, 179.9, 0);
  EXPECT_NEAR(o.east, 22239.016, 0.01);  // 0.2 degrees east, not 359.8 west
  EXPECT_EQ(o.north, 0);
  LocalOffset back = local_offset({179.9, 0}, -179.9, 0);
  EXPECT_NEAR(back.east, -22239.016, 0.01);
  // East is scaled by the cosine at the claim's latitude.
  LocalOffset at60 = local_offset({11, 61}, 10, 60);
  EXPECT_NEAR(at60.east, kMetresPerDegree * 0.5, 1e-6);
  EXPECT_NEAR(at60.north, kMetresPerDegree, 1e-6);
}

TEST(WktGeometry, NearOrContains) {
  // A square of 2 degrees with a hole of 1 degree around (0.5, 0.5).
  std::vector<Ring> square_with_hole = {
      {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}},
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
  };
  EXPECT_FALSE(polygon_near_or_contains(square_with_hole, 0.5, 0.5, 0));         // in the hole
  EXPECT_FALSE(polygon_near_or_contains(square_with_hole, 0.5, 0.5, 55000));     // not yet at its edge
  EXPECT_TRUE(polygon_near_or_contains(square_with_hole, 0.5, 0.5, 55600));      // reaches the hole's edge
  EXPECT_TRUE(polygon_near_or_contains(square_with_hole, -0.5, -0.5, 0));        // inside, outside the hole
  EXPECT_FALSE(polygon_near_or_contains(square_with_hole, 5, 5, 100000));        // far away
  EXPECT_TRUE(polygon_near_or_contains(square_with_hole, 2.5, 0.5, 56000));      // near the outer edge
  EXPECT_FALSE(polygon_near_or_contains(square_with_hole, 0.5, 0.5, NAN));
  EXPECT_FALSE(polygon_near_or_contains(square_with_hole, NAN, 0.5, 1e9));
}

TEST(WktGeometry, PolygonAcrossTheAntimeridianMeasuresWrappedEdges) {
  std::vector<Ring> ring = {{{179, -1}, {-179, -1}, {-179, 1}, {179, 1}}};
  // The edge from 179 to -179 passes 1 degree south of the claim: about 111 km, not 40 000.
  EXPECT_TRUE(polygon_near_or_contains(ring, 179.5, -2, 112000));
  EXPECT_FALSE(polygon_near_or_contains(ring, 179.5, -2, 110000));
}

// A German number format: decimal comma, point for thousands.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
};

TEST(WktGeometry, NoLocaleChangesTheReading) {
  std::string saved_c = std::setlocale(LC_ALL, nullptr);
  // de_DE when the machine has it; the C++ global locale gets a decimal comma either way.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "de_DE");
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  auto p = point_of("POINT(10.5 50.25)");
  auto comma = point_of("POINT(10,5 50,25)");
  std::locale::global(saved);
  std::setlocale(LC_ALL, saved_c.c_str());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lon, 10.5);
  EXPECT_EQ(p->lat, 50.25);
  EXPECT_FALSE(comma);
}

}  // namespace
}  // namespace orv::geocode
