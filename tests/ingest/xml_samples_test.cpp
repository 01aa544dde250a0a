/*
 * Checks the helpers that turn loose text into typed values: a vendor from a creator string,
 * samples from an extension subtree, a coordinate tuple and a single number. Tables of input and
 * expected result do most of the work; only the extension test goes through the XML parser and a
 * builder. The cases fix the edges, such as which rule wins when two match.
 */
#include "ingest/xml_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::ingest;

// The order of the rules decides, not the order in the text: "Polar app on a Coros" gives coros
// although Polar stands first. A match inside a longer word counts too, as "Revenue Tracker"
// shows.
TEST(VendorFromCreator, SubstringRulesInOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"Revenue Tracker", "garmin"},
      {"POLAR", "polar"},
      {"my COROS watch", "coros"},
      {"Garmin watch with Polar strap", "garmin"},
      {"Polar app on a Coros", "coros"},
      {"Connect Api", "garmin"},
      {"fenix 7", "garmin"},
      {"EPIX", "garmin"},
      {"Forerunner 965", "garmin"},
      {"Suunto 9", "suunto"},
      {"WAHOO ELEMNT", "wahoo"},
      {"Apple Watch", "apple"},
      {"StravaGPX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vendor_from_creator(c.text), c.want);
  }
}

// Leaves are found at any depth shown here, inside TrackPointExtension and beside it. HeartRateBpm
// has a child element, so it is no leaf and gives no sample.
TEST(ExtensionSamples, LeavesByNameAndNumber) {
  auto tree = parse_xml_document(
      "<extensions><TrackPointExtension><HR>140</HR><Watts> 250 </Watts><HeartRateBpm><x/></HeartRateBpm>"
      "<cad>150 bpm</cad><atemp>21.5</atemp><course>inf</course><speed>3.5e0</speed></TrackPointExtension>"
      "<RunCadence>88</RunCadence><distance>.5</distance><heart_rate>nan</heart_rate></extensions>");
  ASSERT_TRUE(tree) << tree.error();
  ActivityBuilder b;
  // The tree is a holder above the root element, so children[0] is <extensions> itself.
  extension_samples(b, &tree->children[0], 42);
  // A null node must add nothing: the lambda below expects time 42 alone in each series it finds,
  // so a sample at 43 would fail there.
  extension_samples(b, nullptr, 43);
  auto done = finish_activity(std::move(b));
  auto value = [&](Quantity q) -> std::optional<double> {
    auto it = done.series.find(q);
    if (it == done.series.end()) return std::nullopt;
    EXPECT_EQ(it->second.times, std::vector<double>{42});
    return it->second.values.at(0);
  };
  EXPECT_EQ(value(Quantity::heart_rate), 140);
  EXPECT_EQ(value(Quantity::power), 250);
  EXPECT_EQ(value(Quantity::cadence), 88);  // "150 bpm" does not read
  EXPECT_EQ(value(Quantity::temperature), 21.5);
  EXPECT_EQ(value(Quantity::speed), 3.5);
  EXPECT_EQ(value(Quantity::distance), 0.5);
  EXPECT_EQ(value(Quantity::course), std::nullopt);  // not finite
}

// Longitude and latitude must both read, while a bad third piece only costs the altitude and a
// fourth is ignored. Separators are not merged: "13.4  52.5" has an empty second piece and is
// refused.
TEST(KmlCoordinateTuple, PiecesAndSeparators) {
  struct Case {
    const char* text;
    char sep;
    std::optional<KmlCoordinate> want;
  };
  const std::vector<Case> cases = {
      {"13.4, 52.5", ',', KmlCoordinate{13.4, 52.5, std::nullopt}},
      {"13.4,52.5,34", ',', KmlCoordinate{13.4, 52.5, 34}},
      {"  13.4,52.5,abc\n", ',', KmlCoordinate{13.4, 52.5, std::nullopt}},
      {"13.4,52.5,34,extra", ',', KmlCoordinate{13.4, 52.5, 34}},
      {"13.4", ',', std::nullopt},
      {"abc,52.5", ',', std::nullopt},
      {"13.4,,52.5", ',', std::nullopt},
      {"13.4 52.5 34", ' ', KmlCoordinate{13.4, 52.5, 34}},
      {"13.4  52.5", ' ', std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_kml_coordinate_tuple(c.text, c.sep), c.want);
  }
}

// Blanks are not trimmed here, and infinity and NaN are read as numbers, so callers that want
// finite values have to check for themselves.
TEST(ActivityNumber, Syntax) {
  EXPECT_EQ(read_activity_number("+1.5e3"), 1500);
  EXPECT_EQ(read_activity_number("5."), 5);
  EXPECT_EQ(read_activity_number("-.5"), -0.5);
  EXPECT_FALSE(read_activity_number("."));
  EXPECT_FALSE(read_activity_number(" 1"));
  EXPECT_FALSE(read_activity_number("1e"));
  EXPECT_FALSE(read_activity_number("0x10"));
  EXPECT_TRUE(std::isinf(*read_activity_number("-Infinity")));
  EXPECT_TRUE(std::isnan(*read_activity_number("NaN")));
}
