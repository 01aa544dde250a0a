/*
 * Feeds small XML texts to the TCX, GPX and KML readers and checks what comes out. Each test
 * writes a document as a string and passes it through read_with, which parses it, runs one reader
 * against a fresh builder and finishes the activity. The checks then look at two results side by
 * side: the facts the reader returned, or its error text, and the fixes and sample series that
 * reached the builder. The tests share no state and can run in any order.
 */
#include "ingest/xml_activity.hpp"

#include <gtest/gtest.h>

#include "core/time.hpp"

using namespace orv::ingest;

namespace {

// Keeps the reader's result beside the finished activity, so samples can be checked apart from the
// facts.
struct Read {
  orv::core::Result<XmlActivityFacts> facts;
  FinishedActivity activity;
};

// Reader is any callable that takes a node and a builder. ADD_FAILURE records a parse error
// without stopping the test, so the reader still runs, on an empty node, and the caller gets a
// Read either way.
template <class Reader>
Read read_with(Reader reader, std::string_view doc) {
  auto tree = parse_xml_document(doc);
  if (!tree) ADD_FAILURE() << tree.error();
  ActivityBuilder b;
  XmlNode empty;
  // The reader fills b here, so this call has to come before b is moved into finish_activity.
  auto facts = reader(tree ? *tree : empty, b);
  return {std::move(facts), finish_activity(std::move(b))};
}

// The result is dereferenced unchecked, so iso must be a timestamp that parses.
double t(const char* iso) { return *orv::core::parse_timestamp(iso); }

// A quantity without a series gives an empty vector, so a missing series shows up as a failed
// comparison and end() is not dereferenced.
std::vector<double> values(const FinishedActivity& a, Quantity q) {
  auto it = a.series.find(q);
  return it == a.series.end() ? std::vector<double>{} : it->second.values;
}

// The texts are pasted in unescaped, so they must already be valid XML content. An empty creator
// or author still leaves its Name element in place, with no text in it.
std::string tcx(std::string creator, std::string author, std::string points) {
  return "<TrainingCenterDatabase><Activities><Activity><Id>x</Id><Lap><Track>" + points +
         "</Track></Lap><Creator><Name>" + creator + "</Name></Creator></Activity></Activities><Author><Name>" +
         author + "</Name></Author></TrainingCenterDatabase>";
}

}  // namespace

// The creator text can give a vendor without giving a product: "Connect Api" yields garmin but no
// creator, in either case of letters. "Trainer 3000" names no vendor, so polar comes from the
// author text "Polar Flow", while the creator text is still kept as the product.
TEST(TcxReader, CreatorAuthorAndVendor) {
  struct Case {
    const char* creator;
    const char* author;
    std::optional<std::string> vendor, product;
  };
  const std::vector<Case> cases = {
      {"Connect Api", "Garmin Connect", "garmin", std::nullopt},
      {"CONNECT API", "", "garmin", std::nullopt},
      {"Forerunner 965", "", "garmin", "Forerunner 965"},
      {"Trainer 3000", "Polar Flow", "polar", "Trainer 3000"},
      {"", "", std::nullopt, std::nullopt},
  };
  const std::string point = "<Trackpoint><Time>2024-03-01T06:00:00Z</Time><HeartRateBpm><Value>99</Value>"
                            "</HeartRateBpm></Trackpoint>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creator);
    auto r = read_with(read_tcx, tcx(c.creator, c.author, point));
    // An ASSERT, because facts is dereferenced just below and must hold a value.
    ASSERT_TRUE(r.facts);
    EXPECT_EQ(r.facts->vendor, c.vendor);
    EXPECT_EQ(r.facts->creator, c.product);
    EXPECT_EQ(r.facts->name, std::nullopt);
  }
  // A document with another root is an error that names the missing element, not an empty
  // activity.
  auto none = read_with(read_tcx, "<gpx/>");
  ASSERT_FALSE(none.facts);
  EXPECT_EQ(none.facts.error(), "no <TrainingCenterDatabase> element");
}

// Four points give one fix, yet the altitude series holds 12 and 13.5: a sample needs a readable
// time, not a usable position. The last point also shows that <trackpoint> matches like
// <Trackpoint>, that the ns3: prefix does not hide Speed and Watts, and that the spaces around
// 13.5 do no harm.
TEST(TcxReader, Trackpoints) {
  const std::string points =
      // heart rate only: a sample, no fix
      "<Trackpoint><Time>2024-03-01T06:00:00Z</Time><HeartRateBpm><Value>120</Value></HeartRateBpm></Trackpoint>"
      // unparseable time: nothing at all
      "<Trackpoint><Time>yesterday</Time><HeartRateBpm><Value>121</Value></HeartRateBpm>"
      "<Position><LatitudeDegrees>1</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint>"
      // (0, 0): no fix, but the altitude sample stays
      "<Trackpoint><Time>2024-03-01T06:00:01Z</Time><AltitudeMeters>12</AltitudeMeters><Position>"
      "<LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>0</LongitudeDegrees></Position></Trackpoint>"
      // a full point
      "<trackpoint><Time>2024-03-01T06:00:02Z</Time><AltitudeMeters> 13.5 </AltitudeMeters><Position>"
      "<LatitudeDegrees>47.1</LatitudeDegrees><LongitudeDegrees>8.5</LongitudeDegrees></Position>"
      "<DistanceMeters>10</DistanceMeters><Cadence>80</Cadence><Extensions><ns3:TPX><ns3:Speed>3.2</ns3:Speed>"
      "<ns3:Watts>200</ns3:Watts></ns3:TPX></Extensions></trackpoint>";
  auto r = read_with(read_tcx, tcx("Edge 530", "", points));
  ASSERT_TRUE(r.facts);
  ASSERT_EQ(r.activity.fixes.size(), 1u);
  // Fix is filled by position: altitude, hdop, time, latitude, longitude. The TCX point carries no
  // hdop, so that member stays empty.
  EXPECT_EQ(r.activity.fixes[0], (Fix{13.5, std::nullopt, t("2024-03-01T06:00:02Z"), 47.1, 8.5}));
  EXPECT_EQ(values(r.activity, Quantity::heart_rate), std::vector<double>{120});
  EXPECT_EQ(values(r.activity, Quantity::altitude), (std::vector<double>{12, 13.5}));
  EXPECT_EQ(values(r.activity, Quantity::distance), std::vector<double>{10});
  EXPECT_EQ(values(r.activity, Quantity::cadence), std::vector<double>{80});
  EXPECT_EQ(values(r.activity, Quantity::speed), std::vector<double>{3.2});
  EXPECT_EQ(values(r.activity, Quantity::power), std::vector<double>{200});
}

// Only the trkpt elements count, and attribute names match in any case (CREATOR, LAT, LON). The
// third trkpt has the latitude "x", so it gives no fix, but its time is good and its altitude 501
// still joins the series.
TEST(GpxReader, TrackPointsOnlyWaypointsAndRoutesAreNotFixes) {
  const std::string doc =
      "<gpx CREATOR=\"Garmin Connect\"><metadata><name>Morning Run</name></metadata>"
      "<wpt lat=\"10\" lon=\"10\"><time>2024-03-01T05:00:00Z</time><ele>1</ele></wpt>"
      "<rte><rtept lat=\"11\" lon=\"11\"><time>2024-03-01T05:30:00Z</time></rtept></rte>"
      "<trk><name>  </name><trkseg>"
      "<trkpt LAT=\"47.1\" LON=\"8.5\"><ele>500</ele><time>2024-03-01T06:00:00Z</time><hdop>1.2</hdop>"
      "<sat>9</sat><extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>140</gpxtpx:hr>"
      "</gpxtpx:TrackPointExtension></extensions></trkpt>"
      "<trkpt lat=\"47.2\" lon=\"8.6\"></trkpt>"  // no time: skipped whole
      "<trkpt lat=\"x\" lon=\"8.7\"><ele>501</ele><time>2024-03-01T06:00:02Z</time></trkpt>"
      "</trkseg></trk></gpx>";
  auto r = read_with(read_gpx, doc);
  ASSERT_TRUE(r.facts);
  EXPECT_EQ(r.facts->vendor, "garmin");
  // This creator text gives a vendor but is not kept as a product, unlike "Forerunner 965" in the
  // TCX cases.
  EXPECT_EQ(r.facts->creator, std::nullopt);
  EXPECT_EQ(r.facts->name, "Morning Run");  // the blank track name gives nothing
  ASSERT_EQ(r.activity.fixes.size(), 1u);
  EXPECT_EQ(r.activity.fixes[0], (Fix{500, 1.2, t("2024-03-01T06:00:00Z"), 47.1, 8.5}));
  EXPECT_EQ(values(r.activity, Quantity::altitude), (std::vector<double>{500, 501}));
  EXPECT_EQ(values(r.activity, Quantity::hdop), std::vector<double>{1.2});
  EXPECT_EQ(values(r.activity, Quantity::satellites), std::vector<double>{9});
  EXPECT_EQ(values(r.activity, Quantity::heart_rate), std::vector<double>{140});

  // A file with nothing but waypoints and routes is still read successfully; it just yields no
  // fixes and no series.
  auto only_others = read_with(read_gpx,
                               "<gpx><wpt lat=\"1\" lon=\"1\"><time>2024-03-01T05:00:00Z</time></wpt>"
                               "<rte><rtept lat=\"2\" lon=\"2\"><time>2024-03-01T05:00:01Z</time></rtept></rte></gpx>");
  ASSERT_TRUE(only_others.facts);
  EXPECT_TRUE(only_others.activity.fixes.empty());
  EXPECT_TRUE(only_others.activity.series.empty());

  // Both names are filled in here, and the track's is the one reported.
  auto named = read_with(read_gpx, "<gpx><trk><name>Ride</name></trk><metadata><name>Other</name></metadata></gpx>");
  EXPECT_EQ(named.facts->name, "Ride");
  auto none = read_with(read_gpx, "<TrainingCenterDatabase/>");
  EXPECT_EQ(none.facts.error(), "no <gpx> element");
}

// The three timed placemarks come first, then the track, whose when and gx:coord entries are
// matched up in order. The unreadable "bad" and "nope" both stand second and drop out together, so
// 13.1 52.1 keeps the time 06:01:02.
TEST(KmlReader, PlacemarksAndTracks) {
  const std::string doc =
      "<kml><Style/><Document><name>Tour</name>"
      "<Placemark><TimeStamp><when>2024-03-01T06:00:00Z</when></TimeStamp>"
      "<Point><coordinates>13.4,52.5,34</coordinates></Point></Placemark>"
      // a TimeSpan without begin: the TimeStamp is used
      "<Placemark><TimeSpan><end>2024-03-01T07:00:00Z</end></TimeSpan>"
      "<TimeStamp><when>2024-03-01T06:00:01Z</when></TimeStamp><Point><coordinates>13.5,52.6</coordinates></Point>"
      "</Placemark>"
      // a begin that does not parse: no time, the TimeStamp is not tried
      "<Placemark><TimeSpan><begin>soon</begin></TimeSpan><TimeStamp><when>2024-03-01T06:00:02Z</when></TimeStamp>"
      "<Point><coordinates>13.6,52.7</coordinates></Point></Placemark>"
      // only a track: read by the track pass
      "<Placemark><gx:Track>"
      "<when>2024-03-01T06:01:00Z</when><when>bad</when><when>2024-03-01T06:01:02Z</when><when>2024-03-01T06:01:03Z</when>"
      "<gx:coord>13.0 52.0 10</gx:coord><gx:coord>nope</gx:coord><gx:coord>13.1 52.1</gx:coord>"
      "</gx:Track></Placemark>"
      "</Document><Folder><name>Later</name></Folder></kml>";
  auto r = read_with(read_kml, doc);
  ASSERT_TRUE(r.facts);
  EXPECT_EQ(r.facts->name, "Tour");
  EXPECT_EQ(r.facts->vendor, std::nullopt);
  EXPECT_EQ(r.facts->creator, std::nullopt);
  // KML writes longitude first and Fix holds latitude first, so 13.4,52.5,34 becomes altitude 34,
  // latitude 52.5, longitude 13.4. A tuple without a third number leaves the altitude empty and
  // adds no altitude sample.
  std::vector<Fix> want = {
      {34, std::nullopt, t("2024-03-01T06:00:00Z"), 52.5, 13.4},
      {std::nullopt, std::nullopt, t("2024-03-01T06:00:01Z"), 52.6, 13.5},
      {10, std::nullopt, t("2024-03-01T06:01:00Z"), 52.0, 13.0},
      {std::nullopt, std::nullopt, t("2024-03-01T06:01:02Z"), 52.1, 13.1},
  };
  EXPECT_EQ(r.activity.fixes, want);  // the fourth when finds no coord left
  EXPECT_EQ(values(r.activity, Quantity::altitude), (std::vector<double>{34, 10}));

  auto none = read_with(read_kml, "<gpx/>");
  EXPECT_EQ(none.facts.error(), "no <kml> element");
  auto folder_first = read_with(read_kml, "<kml><Folder><name/></Folder><Document><name>D</name></Document></kml>");
  EXPECT_EQ(folder_first.facts->name, std::nullopt);  // later Folder or Document elements are not tried
}
