/*
 * Checks how xml_structure turns GPX, TCX and KML text into a tree of parts and a flat list of
 * named fields, with byte ranges that point back into the input. walk() runs it over one text and
 * keeps the structure beside the result, since a failed walk still leaves what it had read.
 * labels(), named() and first_part() then pick out parts and fields, and range_of() works out
 * expected offsets from the same text. Ranges are half-open, and part ids follow document order
 * from 0, so the tests also use them as indexes into parts.
 */
#include "studio/structure/xml_walker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/xml/tokenizer.hpp"

namespace orv::studio {
namespace {

struct Walked {
  Structure s;
  core::Result<void> result;
};

// The format stays "gpx" for the TCX and KML texts too, so differences between the tests come from
// the text alone.
Walked walk(std::string_view text) {
  Walked w{Structure{}, {}};
  w.s.format = "gpx";
  w.result = xml_structure(w.s, core::ByteReader(text));
  return w;
}

std::vector<std::string> labels(const Structure& s) {
  std::vector<std::string> out;
  for (const auto& p : s.parts) out.push_back(p.label);
  return out;
}

// Gives the matches in the order of s.fields. The pointers lead into that vector, so the structure
// must outlive them: pass a named variable, not a temporary.
std::vector<const StructureField*> named(const Structure& s, std::string_view name) {
  std::vector<const StructureField*> out;
  for (const auto& f : s.fields)
    if (f.name == name) out.push_back(&f);
  return out;
}

// Null means that no part has this label, which the tests use to show that an element did not
// become a part.
const StructurePart* first_part(const Structure& s, std::string_view label) {
  for (const auto& p : s.parts)
    if (p.label == label) return &p;
  return nullptr;
}

// The range of the first occurrence of `what` in `text` (after `from`).
FieldRange range_of(std::string_view text, std::string_view what, size_t from = 0) {
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // has to return a range.
  size_t at = text.find(what, from);
  EXPECT_NE(at, std::string_view::npos) << what;
  return {at, at + what.size()};
}

// The time in the metadata differs from both point times, so a mix-up between xml.time and
// xml.fix_time shows. The spaces around "Morning Run" are there for the trimming check.
const std::string kGpx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Garmin Connect\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "  <metadata>\n    <name> Morning Run </name>\n    <time>2024-05-01T09:59:00Z</time>\n  </metadata>\n"
    "  <trk>\n    <trkseg>\n"
    "      <trkpt lat=\"47.1\" lon=\"8.5\"><ele>400</ele><time>2024-05-01T10:00:00Z</time></trkpt>\n"
    "      <trkpt lat=\"47.2\" lon=\"8.6\"><ele>401</ele><time>2024-05-01T10:00:01Z</time></trkpt>\n"
    "    </trkseg>\n  </trk>\n</gpx>\n";

TEST(XmlWalker, GpxTrack) {
  auto w = walk(kGpx);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  // The first four levels become parts: gpx, then metadata and trk, then name, time and trkseg,
  // then trkpt. The ele and time elements inside a point are on level five and do not appear.
  EXPECT_EQ(labels(w.s), (std::vector<std::string>{"gpx", "metadata", "name", "time", "trk", "trkseg", "trkpt",
                                                   "trkpt"}));
  const auto& p = w.s.parts;
  EXPECT_FALSE(p[0].parent);
  EXPECT_EQ(p[1].parent, 0u);
  EXPECT_EQ(p[2].parent, 1u);
  EXPECT_EQ(p[5].parent, 4u);
  EXPECT_EQ(p[6].parent, 5u);
  for (const auto& part : p) EXPECT_EQ(part.kind, "element");
  // A part covers its element from the start tag through the end tag.
  EXPECT_EQ(p[0].start, kGpx.find("<gpx"));
  // The end is one past the closing '>', hence the 6 bytes of "</gpx>" here and the 8 of
  // "</trkpt>" below.
  EXPECT_EQ(p[0].end, kGpx.find("</gpx>") + 6);
  EXPECT_EQ(p[6].start, kGpx.find("<trkpt"));
  EXPECT_EQ(p[6].end, kGpx.find("</trkpt>") + 8);

  auto creator = named(w.s, "xml.creator");
  ASSERT_EQ(creator.size(), 1u);
  EXPECT_EQ(creator[0]->text, "Garmin Connect");
  size_t gpx_tag = kGpx.find("<gpx");
  // A field read from an attribute covers the whole start tag, not just the attribute's value. The
  // search for '>' starts at the tag because an earlier '>' closes the XML declaration.
  EXPECT_EQ(creator[0]->ranges, (std::vector<FieldRange>{{gpx_tag, kGpx.find('>', gpx_tag) + 1}}));
  EXPECT_EQ(creator[0]->part, 0u);

  auto name = named(w.s, "xml.name");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0]->text, "Morning Run");
  // The range covers the trimmed text, without the spaces that the element holds around it.
  EXPECT_EQ(name[0]->ranges, (std::vector<FieldRange>{range_of(kGpx, "Morning Run")}));
  // The name belongs to the whole file, so it has no part, although its element is itself part 2.
  EXPECT_FALSE(name[0]->part);

  auto time = named(w.s, "xml.time");
  ASSERT_EQ(time.size(), 1u);
  EXPECT_EQ(time[0]->text, "2024-05-01T09:59:00Z");
  EXPECT_EQ(time[0]->ranges, (std::vector<FieldRange>{range_of(kGpx, "2024-05-01T09:59:00Z")}));

  auto fixes = named(w.s, "xml.fix");
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0]->text, "47.1,8.5");
  // A fix holds two numbers in its text but one in its value, the latitude.
  EXPECT_EQ(fixes[0]->value, 47.1);
  size_t pt = kGpx.find("<trkpt");
  EXPECT_EQ(fixes[0]->ranges, (std::vector<FieldRange>{{pt, kGpx.find('>', pt) + 1}}));
  EXPECT_EQ(fixes[0]->part, 6u);
  EXPECT_EQ(fixes[1]->text, "47.2,8.6");
  EXPECT_EQ(fixes[1]->part, 7u);

  auto times = named(w.s, "xml.fix_time");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0]->text, "2024-05-01T10:00:00Z");
  // The time of a point covers just its text, while the fix covers the start tag with lat and lon.
  // Both name the same trkpt as their part.
  EXPECT_EQ(times[0]->ranges, (std::vector<FieldRange>{range_of(kGpx, "2024-05-01T10:00:00Z")}));
  EXPECT_EQ(times[0]->part, 6u);
  EXPECT_EQ(times[1]->part, 7u);
}

TEST(XmlWalker, TimesInsidePointsAreNotTheFilesTime) {
  std::string gpx = kGpx;
  // 38 is the length of that whole line: 4 spaces, 6 for the start tag, 20 for the time, 7 for the
  // end tag and the line break. What remains are the times inside the two points, which must not
  // step in as the file's time.
  gpx.erase(gpx.find("    <time>2024-05-01T09:59:00Z</time>\n"), 38);
  auto w = walk(gpx);
  ASSERT_TRUE(w.result.ok());
  EXPECT_TRUE(named(w.s, "xml.time").empty());
  EXPECT_EQ(named(w.s, "xml.fix_time").size(), 2u);
}

TEST(XmlWalker, AByteOrderMarkShiftsEveryOffsetByThree) {
  auto plain = walk(kGpx);
  auto marked = walk("\xEF\xBB\xBF" + kGpx);
  ASSERT_TRUE(marked.result.ok());
  ASSERT_EQ(plain.s.parts.size(), marked.s.parts.size());
  ASSERT_EQ(plain.s.fields.size(), marked.s.fields.size());
  for (size_t i = 0; i < plain.s.parts.size(); ++i) {
    // Ids, parents, labels and texts must stay as they are; only the offsets move, so a shifted
    // copy has to equal the marked part in full.
    StructurePart p = plain.s.parts[i];
    p.start += 3;
    p.end += 3;
    EXPECT_EQ(p, marked.s.parts[i]);
  }
  for (size_t i = 0; i < plain.s.fields.size(); ++i) {
    StructureField f = plain.s.fields[i];
    for (auto& r : f.ranges) r = {r.start + 3, r.end + 3};
    EXPECT_EQ(f, marked.s.fields[i]);
  }
}

// The three trackpoints cover a time without a position, a full position, and a latitude that is
// not a number. The first point's time also stands in Id and in StartTime, so a range taken from
// the wrong place shows.
const std::string kTcx =
    "<?xml version=\"1.0\"?>\n"
    "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">\n"
    " <Activities>\n  <Activity Sport=\"Running\">\n   <Id>2024-05-01T10:00:00Z</Id>\n"
    "   <Lap StartTime=\"2024-05-01T10:00:00Z\">\n    <Track>\n"
    "     <Trackpoint><Time>2024-05-01T10:00:00Z</Time><HeartRateBpm><Value>120</Value></HeartRateBpm>"
    "</Trackpoint>\n"
    "     <Trackpoint><Time>2024-05-01T10:00:01Z</Time><Position><LatitudeDegrees>47.5</LatitudeDegrees>"
    "<LongitudeDegrees>8.25</LongitudeDegrees></Position></Trackpoint>\n"
    "     <Trackpoint><Time>2024-05-01T10:00:02Z</Time><Position><LatitudeDegrees>north</LatitudeDegrees>"
    "<LongitudeDegrees>8.25</LongitudeDegrees></Position></Trackpoint>\n"
    "    </Track>\n   </Lap>\n"
    "   <Creator><Name>Forerunner 965</Name></Creator>\n"
    "  </Activity>\n </Activities>\n</TrainingCenterDatabase>\n";

TEST(XmlWalker, TcxTrackpoints) {
  auto w = walk(kTcx);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  const StructurePart* lap = first_part(w.s, "Lap");
  ASSERT_NE(lap, nullptr);
  EXPECT_EQ(first_part(w.s, "Track"), nullptr);  // depth 4
  std::vector<const StructurePart*> points;
  for (const auto& p : w.s.parts)
    if (p.label == "Trackpoint") points.push_back(&p);
  ASSERT_EQ(points.size(), 3u);
  // Track lies too deep to be a part, so its points hang from Lap, the nearest ancestor that is
  // one. Trackpoint itself becomes a part on level six, past the four levels that plain elements
  // get.
  for (const auto* p : points) EXPECT_EQ(p->parent, lap->id);
  EXPECT_EQ(first_part(w.s, "Position"), nullptr);

  auto fixes = named(w.s, "xml.fix");
  ASSERT_EQ(fixes.size(), 1u);  // the first has no position, the third no latitude
  EXPECT_EQ(fixes[0]->text, "47.5,8.25");
  // In TCX the two numbers stand in elements of their own, so the fix has one range for each,
  // latitude first.
  EXPECT_EQ(fixes[0]->ranges, (std::vector<FieldRange>{range_of(kTcx, "47.5"), range_of(kTcx, "8.25")}));
  EXPECT_EQ(fixes[0]->part, points[1]->id);

  auto times = named(w.s, "xml.fix_time");
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0]->part, points[0]->id);
  // Searching from <Track> skips the same text in Id and StartTime, which come earlier.
  EXPECT_EQ(times[0]->ranges, (std::vector<FieldRange>{range_of(kTcx, "2024-05-01T10:00:00Z", kTcx.find("<Track>"))}));

  auto id = named(w.s, "xml.activity_id");
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(id[0]->text, "2024-05-01T10:00:00Z");
  EXPECT_EQ(id[0]->ranges, (std::vector<FieldRange>{range_of(kTcx, "2024-05-01T10:00:00Z")}));

  auto creator = named(w.s, "xml.creator");
  ASSERT_EQ(creator.size(), 1u);
  EXPECT_EQ(creator[0]->text, "Forerunner 965");
  // In TCX the creator comes from the Name element inside Creator, so its range is that text and
  // not a start tag.
  EXPECT_EQ(creator[0]->ranges, (std::vector<FieldRange>{range_of(kTcx, "Forerunner 965")}));
  EXPECT_FALSE(creator[0]->part);
  // "Name" is not "name": a TCX file has no xml.name.
  EXPECT_TRUE(named(w.s, "xml.name").empty());
}

TEST(XmlWalker, KmlPlacemarksAndCoordinates) {
  // 40 entries make 590 bytes: ten of 14 and thirty of 15, each with a trailing space. That is
  // well over the 200 bytes a field's text may hold here.
  std::string long_coords;
  for (int i = 0; i < 40; ++i) long_coords += "13.4" + std::to_string(i) + ",52.5,34 ";
  const std::string kml =
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
      "<Document><Folder><Folder><Folder><Placemark><TimeStamp><when>2024-05-01T10:00:00Z</when></TimeStamp>"
      "<Point><coordinates>13.4,52.5,34</coordinates></Point></Placemark>"
      "<Placemark><LineString><coordinates>\n" +
      long_coords +
      "\n</coordinates></LineString></Placemark>"
      "<Placemark><gx:Track><when>2024-05-01T11:00:00Z</when><gx:coord>13.4 52.5 34</gx:coord>"
      "<gx:coord>13.5 52.6 35</gx:coord></gx:Track></Placemark>"
      "</Folder></Folder></Folder></Document></kml>";
  auto w = walk(kml);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  int placemarks = 0, coordinates = 0;
  for (const auto& p : w.s.parts) {
    placemarks += p.label == "Placemark";
    coordinates += p.label == "coordinates";
  }
  // Three Folder levels push the placemarks to level six, so they and their coordinates are parts
  // by name and not by depth. Point, at a similar depth, is not.
  EXPECT_EQ(placemarks, 3);
  EXPECT_EQ(coordinates, 2);
  EXPECT_EQ(first_part(w.s, "Point"), nullptr);
  EXPECT_EQ(first_part(w.s, "coord"), nullptr);  // gx:coord is not a part of its own

  auto c = named(w.s, "xml.coordinates");
  // Two fields come from coordinates elements and two from gx:coord, in document order.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0]->text, "13.4,52.5,34");
  std::string trimmed_long = long_coords.substr(0, long_coords.size() - 1);
  EXPECT_EQ(c[1]->text, trimmed_long.substr(0, 200));
  // The text stops at 200 bytes, but the range still covers all 589 bytes of the trimmed text.
  EXPECT_EQ(c[1]->ranges, (std::vector<FieldRange>{range_of(kml, trimmed_long)}));
  EXPECT_EQ(c[2]->text, "13.4 52.5 34");
  EXPECT_EQ(c[3]->text, "13.5 52.6 35");

  auto time = named(w.s, "xml.time");
  // The document has two when elements, and the one field holds the first.
  ASSERT_EQ(time.size(), 1u);
  EXPECT_EQ(time[0]->text, "2024-05-01T10:00:00Z");
  EXPECT_TRUE(named(w.s, "xml.fix").empty());
}

TEST(XmlWalker, SelfClosingPointsGiveTheirFixAtOnce) {
  // One point that reads, one whose lon is not a number, and one whose LAT does not count as lat.
  // All three become parts, but just the first yields a fix.
  const std::string gpx = "<gpx><wpt lat=\"1\" lon=\"2\"/><wpt lat=\" 3 \" lon=\"x\"/><rtept LAT=\"1\" lon=\"2\"/></gpx>";
  auto w = walk(gpx);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(labels(w.s), (std::vector<std::string>{"gpx", "wpt", "wpt", "rtept"}));
  auto fixes = named(w.s, "xml.fix");
  ASSERT_EQ(fixes.size(), 1u);  // "x" does not read; attribute names keep their case
  EXPECT_EQ(fixes[0]->text, "1,2");
  // "<gpx>" takes bytes 0 to 4 and the first wpt tag is 22 bytes long, which gives 5 to 27. The
  // part ends at 27 too, as its start tag is the whole element.
  EXPECT_EQ(fixes[0]->ranges, (std::vector<FieldRange>{{5, 27}}));
  EXPECT_EQ(fixes[0]->part, 1u);
  EXPECT_TRUE(named(w.s, "xml.fix_time").empty());
  EXPECT_EQ(w.s.parts[1].end, 27u);
}

TEST(XmlWalker, NamesAreLocalAndCompared) {
  const std::string gpx =
      "<g:gpx xmlns:g=\"x\" g:creator=\"a &amp; b\"><g:trk><g:trkseg><g:trkpt g:lat=\"-1.5\" lon=\"1e1\">"
      "<g:time>t</g:time></g:trkpt><TRKPT lat=\"1\" lon=\"1\"/></g:trkseg></g:trk></g:gpx>";
  auto w = walk(gpx);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  // Prefixes are dropped from the labels. TRKPT is a part because of its depth, yet gives no fix
  // despite its lat and lon, since names are compared with their case.
  EXPECT_EQ(labels(w.s), (std::vector<std::string>{"gpx", "trk", "trkseg", "trkpt", "TRKPT"}));
  auto creator = named(w.s, "xml.creator");
  ASSERT_EQ(creator.size(), 1u);
  EXPECT_EQ(creator[0]->text, "a &amp; b");  // as written
  auto fixes = named(w.s, "xml.fix");
  ASSERT_EQ(fixes.size(), 1u);
  // The text of a fix is written from the numbers read, not copied from the input: "1e1" becomes
  // 10.
  EXPECT_EQ(fixes[0]->text, "-1.5,10");
  // The time's text is "t", so a point's time is passed on without being checked as a date.
  EXPECT_EQ(named(w.s, "xml.fix_time").size(), 1u);
}

TEST(XmlWalker, TextsAreTrimmedAndEndAtReferences) {
  const std::string gpx =
      "<gpx><metadata><name>\n\t Run &amp; Ride \r\n</name></metadata><trk><name>Second</name></trk>"
      "<wpt lat=\"1\" lon=\"2\"><time> <![CDATA[x]]> 2024 </time></wpt></gpx>";
  auto w = walk(gpx);
  ASSERT_TRUE(w.result.ok());
  auto name = named(w.s, "xml.name");
  ASSERT_EQ(name.size(), 1u);  // only the first name element of the document
  // The line break, tab and space before "Run" are trimmed, and the text stops at "&amp;", so
  // "Ride" is lost. An attribute, by contrast, keeps its references.
  EXPECT_EQ(name[0]->text, "Run");
  EXPECT_EQ(name[0]->ranges, (std::vector<FieldRange>{range_of(gpx, "Run")}));
  auto times = named(w.s, "xml.fix_time");
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0]->text, "2024");  // the text after the CDATA section replaces the empty one
}

TEST(XmlWalker, DeepElementsAttachToTheNearestPart) {
  const std::string doc =
      "<a><b><c><d><e><f><trkpt lat=\"1\" lon=\"2\"><g/></trkpt><Placemark/></f></e></d></c></b></a>";
  auto w = walk(doc);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(labels(w.s), (std::vector<std::string>{"a", "b", "c", "d", "trkpt", "Placemark"}));
  // e and f are too deep to be parts, so both trkpt and Placemark attach to d, which is part 3.
  // The g element inside the point is no part either.
  EXPECT_EQ(w.s.parts[4].parent, 3u);
  EXPECT_EQ(w.s.parts[5].parent, 3u);
}

TEST(XmlWalker, MalformedInputEndsWithANoteAndKeepsWhatWasRead) {
  // Cuts the text inside the start tag of the second trkpt, after its lat attribute.
  std::string cut = kGpx.substr(0, kGpx.find("lon=\"8.6\""));
  ingest::XmlTokenizer tokenizer(cut);
  ingest::XmlEvent ev;
  // Running the tokenizer alone gives the position and message that the walker should pass on. The
  // loop also stops at the end of input, so a text that turned out well-formed would fail the
  // check below and not hang.
  do ev = tokenizer.next();
  while (ev.kind != ingest::XmlEventKind::error && ev.kind != ingest::XmlEventKind::end_of_input);
  ASSERT_EQ(ev.kind, ingest::XmlEventKind::error);

  auto w = walk(cut);
  ASSERT_FALSE(w.result.ok());
  EXPECT_EQ(w.result.error(), "XML at byte " + std::to_string(ev.begin) + ": " + ev.message);
  EXPECT_EQ(named(w.s, "xml.fix").size(), 1u);
  EXPECT_EQ(named(w.s, "xml.name").size(), 1u);
  // gpx, metadata, name, time, trk, trkseg and the first trkpt. The second trkpt adds no part
  // because its start tag is incomplete.
  EXPECT_EQ(labels(w.s).size(), 7u);

  auto mismatched = walk("<gpx><trk></gpx>");
  ASSERT_FALSE(mismatched.result.ok());
  // "<gpx>" and "<trk>" take 5 bytes each, so the end tag that does not match starts at byte 10.
  EXPECT_TRUE(mismatched.result.error().starts_with("XML at byte 10: ")) << mismatched.result.error();
  EXPECT_EQ(labels(mismatched.s), (std::vector<std::string>{"gpx", "trk"}));
}

TEST(XmlWalker, AnOpenDocumentKeepsPartsOverTheirStartTags) {
  const std::string doc = "<gpx><trk><trkpt lat=\"1\" lon=\"2\"><time>x</time>";
  auto w = walk(doc);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  EXPECT_TRUE(named(w.s, "xml.fix").empty());  // the pending point never closed
  ASSERT_EQ(w.s.parts.size(), 4u);  // gpx, trk, trkpt, time
  // Running out of input with elements still open is not an error. An open part ends where its
  // start tag ends, and its end tag would have moved that end further on.
  EXPECT_EQ(w.s.parts[2].end, doc.find("<time>"));
  EXPECT_EQ(w.s.parts[3].end, doc.size());  // the time element did close
}

TEST(XmlWalker, NestingBeyondTheLimitSharesTheTokenizersMessage) {
  // Both depths must give the same error at the same byte, so the outcome does not depend on how
  // much nesting follows the limit.
  for (size_t depth : {size_t{1100}, size_t{1000000}}) {
    SCOPED_TRACE(depth);
    std::string doc;
    doc.reserve(depth * 3);
    for (size_t i = 0; i < depth; ++i) doc += "<a>";
    auto w = walk(doc);
    ASSERT_FALSE(w.result.ok());
    // Each "<a>" is 3 bytes, so this is the start of the first tag past the allowed depth.
    size_t at = ingest::kXmlMaxDepth * 3;
    EXPECT_EQ(w.result.error(), "XML at byte " + std::to_string(at) + ": " + std::string(ingest::kXmlTooDeepMessage));
    EXPECT_EQ(w.s.parts.size(), 4u);
  }
}

TEST(XmlWalker, FieldsGoOnPastThePartLimit) {
  std::string doc = "<gpx><trk><trkseg>";
  // With the three outer elements this makes 21003 elements that qualify as parts, which is over
  // the limit. The times are on level five and do not count towards it.
  const int points = 21000;
  for (int i = 0; i < points; ++i) doc += "<trkpt lat=\"1\" lon=\"2\"><time>t" + std::to_string(i) + "</time></trkpt>";
  doc += "</trkseg></trk></gpx>";
  auto w = walk(doc);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(w.s.parts.size(), kStructurePartLimit);
  EXPECT_TRUE(w.s.truncated);
  auto fixes = named(w.s, "xml.fix");
  auto times = named(w.s, "xml.fix_time");
  ASSERT_EQ(fixes.size(), size_t(points));
  ASSERT_EQ(times.size(), size_t(points));
  // The last point got no part, so its fix has none to name, but the fix and its time are still
  // recorded.
  EXPECT_FALSE(fixes.back()->part);
  EXPECT_EQ(times.back()->text, "t" + std::to_string(points - 1));
  EXPECT_EQ(w.s.parts[0].end, doc.size());  // the outer parts still close
}

}  // namespace
}  // namespace orv::studio
