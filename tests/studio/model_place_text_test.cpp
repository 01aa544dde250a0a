/*
 * Runs parse_point over one table of place texts and compares the latitude and longitude it
 * returns. The plain form has latitude first and needs a comma; the POINT form has longitude first
 * and white space between, so its numbers come back swapped.
 */
#include "studio/model/place_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace orv::studio {
namespace {

struct PointCase {
  const char* text;
  std::optional<std::pair<double, double>> point;
};

TEST(ParsePoint, AcceptedAndRefusedTexts) {
  using P = std::pair<double, double>;
  // The bounds of 90 and 180 degrees are inclusive, and numbers that are not finite are refused.
  // POINT is taken in all capitals or all small letters, not in mixed case.
  const PointCase cases[] = {
      {"52.52, 13.405", P{52.52, 13.405}},
      {"52.52,13.405", P{52.52, 13.405}},
      {"  52.52 ,\t13.405 ", P{52.52, 13.405}},
      {"POINT(13.405 52.52)", P{52.52, 13.405}},
      {"point (13.405 52.52)", P{52.52, 13.405}},
      {"POINT ((13.405   52.52))", P{52.52, 13.405}},
      {"POINT(13.405 52.52 34.0)", P{52.52, 13.405}},  // further pieces are ignored
      {"POINT(13.405\u00a052.52)", P{52.52, 13.405}},  // Unicode white space separates too
      {"-90, -180", P{-90, -180}},
      {"90, 180", P{90, 180}},
      {"+1e1, 2", P{10, 2}},
      // Refused.
      {"Point(13.405 52.52)", std::nullopt},
      {"91, 0", std::nullopt},
      {"0, 180.0001", std::nullopt},
      {"52.52 13.405", std::nullopt},
      {"POINT(13.405)", std::nullopt},
      {"POINT(13.405,52.52)", std::nullopt},
      {"POINT()", std::nullopt},
      {"POINT", std::nullopt},
      {"nan, 0", std::nullopt},
      {"0, inf", std::nullopt},
      {"a, b", std::nullopt},
      {", 13.4", std::nullopt},
      {"52.52, 13.405, 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_point(c.text);
    // Both sides must agree on having a point before either is dereferenced.
    ASSERT_EQ(got.has_value(), c.point.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.point) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace orv::studio
