/*
 * Follows activity files from bytes to decoded facts or an error text: the choice of format, the
 * decoding of small FIT and XML documents, the wording of failures, and the size-limited read from
 * disk. Most inputs are built in memory and handed over with a file name, because the name takes
 * part in choosing the format and leads the error text. Failures are compared as whole formatted
 * strings, which fixes both the kind of error and the order in which the checks run.
 */
#include "ingest/activity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "core/sha256.hpp"
#include "ingest/activity_file.hpp"
#include "ingest/fit/fit_writer.hpp"
#include "ingest/xml/tokenizer.hpp"

using namespace orv::ingest;
using namespace orv::ingest::testing;

namespace {

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Gives success a text too, so a table of expected errors reports an unexpected decode as an
// ordinary mismatch.
std::string text_of(const ActivityResult& r) { return r ? std::string("(decoded)") : format_ingest_error(r.error()); }

// The smallest FIT file the tests need: one message naming the maker and product, and one record
// with time, position and heart rate. Each definition must come before the data that uses its
// slot, and the data values follow the order of the defined fields.
std::vector<uint8_t> small_fit() {
  FitWriter w(14);
  w.define(0, 0, {{1, 2, 0x84}, {2, 2, 0x84}});
  w.data(0, {uint64_t{1}, uint64_t{3121}});
  w.define(1, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {3, 1, 0x02}});
  w.data(1, {uint64_t{1000}, s32(536870912), s32(-1073741824), uint64_t{130}});
  return w.finish();
}

const char* kGpx =
    "<?xml version=\"1.0\"?><gpx creator=\"Apple Watch\"><trk><name>Walk</name><trkseg>"
    "<trkpt lat=\"1.5\" lon=\"2.5\"><time>2024-03-01T06:00:00Z</time></trkpt></trkseg></trk></gpx>";

}  // namespace

TEST(ActivityFormatChoice, ByNameThenSignatureThenMarkers) {
  auto bytes = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // The eight zero bytes put the signature at offset 8, where a FIT header has it. They are built
  // by count because a literal would end at its first zero.
  std::string fit_sig = std::string(8, '\0') + ".FIT" + "rest";
  std::string fit_lower = std::string(8, '\0') + ".fit" + "rest";
  // The declaration is 21 bytes, and "<" plus the element name is 23. With 2005 spaces the marker
  // starts at offset 2026 and its last letter falls just past the first 2048 bytes.
  std::string late_tcx = "<?xml version='1.0'?>" + std::string(2048 - 21 - 22, ' ') + "<TrainingCenterDatabase>";
  // One space fewer: the marker starts at 2025 and ends exactly at the limit.
  std::string just_in = "<?xml version='1.0'?>" + std::string(2048 - 21 - 23, ' ') + "<TRAININGCENTERDATABASE>";
  struct Case {
    const char* label;
    std::string name;
    std::string content;
    std::optional<ActivityFormat> want;
  };
  // The table pits the rules against each other: a known extension wins over contradicting
  // content, and only without one do the signature and then the markers count. A bare "fit" has no
  // dot and is not an extension, while ".kml" alone is enough.
  const std::vector<Case> cases = {
      {"name decides whatever the content", "RIDE.FIT", kGpx, ActivityFormat::Fit},
      {"tcx by name", "a.Tcx", "", ActivityFormat::Tcx},
      {"gpx by name", "x.gpx", "<kml>", ActivityFormat::Gpx},
      {"kml by name", ".kml", "", ActivityFormat::Kml},
      {"short names never choose", "fit", fit_lower, std::nullopt},
      {"signature", "data.bin", fit_sig, ActivityFormat::Fit},
      {"signature is case-sensitive", "data.bin", fit_lower, std::nullopt},
      {"gpx wins over kml wherever they stand", "x.xml", "<kml><gpx>", ActivityFormat::Gpx},
      {"tcx marker in any case", "export.xml", "<?xml?><trainingCENTERdatabase>", ActivityFormat::Tcx},
      {"marker must lie within 2048 bytes", "export.xml", late_tcx, std::nullopt},
      {"marker wholly within 2048 bytes", "export.xml", just_in, ActivityFormat::Tcx},
      {"empty", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(choose_activity_format(c.name, bytes(c.content)), c.want);
  }
}

TEST(ReadActivity, FitFileGivesItsFacts) {
  auto bytes = small_fit();
  bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});  // appended bytes count in the digest
  auto r = read_activity("Ride.FIT", as_string(bytes));
  ASSERT_TRUE(r) << text_of(r);
  EXPECT_EQ(r->file_name, "Ride.FIT");
  EXPECT_EQ(r->sha256, orv::core::sha256_hex(as_string(bytes)));
  EXPECT_EQ(r->format, ActivityFormat::Fit);
  // The length counts the appended bytes as well, although decoding stops at the end of the FIT
  // data.
  EXPECT_EQ(r->byte_length, bytes.size());
  EXPECT_EQ(r->vendor, "garmin");
  EXPECT_EQ(r->creator, "3121");
  EXPECT_EQ(r->name, std::nullopt);
  ASSERT_EQ(r->fixes.size(), 1u);
  // FIT positions are in units of 180 / 2^31 degrees: 536870912 is 2^29 and gives 45, and
  // -1073741824 is -2^30 and gives -90.
  EXPECT_EQ(r->fixes[0].lat, 45.0);
  EXPECT_EQ(r->fixes[0].lon, -90.0);
  // FIT time has its own epoch, 631065600 seconds after the Unix one, and fixes carry Unix time.
  EXPECT_EQ(r->fixes[0].time, 1000 + 631065600.0);
  ASSERT_EQ(r->series.count(Quantity::heart_rate), 1u);
  EXPECT_EQ(r->series.at(Quantity::heart_rate).values, std::vector<double>{130});
}

TEST(ReadActivity, XmlFileGivesItsFacts) {
  auto r = read_activity("walk.gpx", std::string_view(kGpx));
  ASSERT_TRUE(r) << text_of(r);
  EXPECT_EQ(r->format, ActivityFormat::Gpx);
  EXPECT_EQ(r->vendor, "apple");
  EXPECT_EQ(r->name, "Walk");
  EXPECT_TRUE(r->declared_sensors.empty());
  ASSERT_EQ(r->fixes.size(), 1u);
  // Bytes that are not UTF-8 are replaced, not refused.
  std::string bad = std::string(kGpx);
  // The byte FF cannot occur in UTF-8, so it is invalid wherever it stands.
  bad.insert(bad.find("Walk"), "\xFF");
  auto lossy = read_activity("walk.gpx", bad);
  ASSERT_TRUE(lossy) << text_of(lossy);
  // The one bad byte became one replacement character, U+FFFD, which is these three bytes in
  // UTF-8; the rest of the name is intact.
  EXPECT_EQ(lossy->name, "\xEF\xBF\xBDWalk");
}

TEST(ReadActivity, ErrorsNameTheFile) {
  // Used twice: under a .gpx name it must fail for want of a <gpx> element, and under its own
  // extension it must decode.
  std::string tcx_hr_only =
      "<TrainingCenterDatabase><Trackpoint><Time>2024-03-01T06:00:00Z</Time><HeartRateBpm><Value>90</Value>"
      "</HeartRateBpm></Trackpoint></TrainingCenterDatabase>";
  std::string gpx_no_time = "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>";
  auto fit = small_fit();
  // The file ends with longitude (4 bytes), heart rate (1) and a checksum (2). Dropping four bytes
  // takes the last byte of the longitude, and the error names the offset where that field begins,
  // the full size less 7.
  std::string cut = as_string(fit).substr(0, fit.size() - 4);
  FitWriter empty(14);
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  // A name with a known extension commits to that decoder, so wrong content gives that decoder's
  // error and not another attempt. The unsupported message is left for files that neither name nor
  // content identifies, even when the name is empty.
  const std::vector<Case> cases = {
      {"RIDE.FIT", kGpx, "RIDE.FIT: FIT: missing .FIT signature"},
      {"RIDE.FIT", "<gpx/>", "RIDE.FIT: FIT: shorter than the file header"},
      {"ride.fit", cut, "ride.fit: FIT: truncated at byte " + std::to_string(fit.size() - 7)},
      {"empty.fit", as_string(empty.finish(true, 0)), "empty.fit: no fixes or samples"},
      {"a.gpx", tcx_hr_only, "a.gpx: XML: no <gpx> element"},
      {"track.gpx", "<trk/>", "track.gpx: XML: no <gpx> element"},
      {"t.gpx", gpx_no_time, "t.gpx: no fixes or samples"},
      {"bad.kml", "<kml><a></kml>", "bad.kml: XML: the end tag </kml> does not match the open element <a>"},
      {"c.gpx", "<gpx>&copy;</gpx>", "c.gpx: XML: undefined entity &copy;"},
      {"notes.xml", "<notes/>", "unsupported encoding: notes.xml"},
      {"data.bin", std::string(8, '\0') + ".fit" + std::string(20, 'x'), "unsupported encoding: data.bin"},
      {"", "", "unsupported encoding: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(read_activity(c.name, c.bytes)), c.want);
  }
  auto hr = read_activity("hr.tcx", tcx_hr_only);
  ASSERT_TRUE(hr) << text_of(hr);
  // Samples without a single fix are enough; the "no fixes or samples" error needs both to be
  // missing.
  EXPECT_TRUE(hr->fixes.empty());
  EXPECT_EQ(hr->series.size(), 1u);
}

TEST(ReadActivity, DeepXmlEndsWithTheTokenizersMessage) {
  std::string doc = "<gpx>";
  // The elements are never closed, so the depth limit has to stop the parse before the end of the
  // input can be reported as the error.
  for (size_t i = 0; i < kXmlMaxDepth + 5; ++i) doc += "<x>";
  EXPECT_EQ(text_of(read_activity("deep.gpx", doc)), "deep.gpx: XML: " + std::string(kXmlTooDeepMessage));
}

TEST(IngestErrorText, Variants) {
  EXPECT_EQ(format_ingest_error(IngestError::in_file("a.fit", IngestError::no_data())), "a.fit: no fixes or samples");
  EXPECT_EQ(format_ingest_error(IngestError::fit("x")), "FIT: x");
  EXPECT_EQ(format_ingest_error(IngestError::xml("y")), "XML: y");
  auto nested = IngestError::in_file("outer", IngestError::in_file("inner", IngestError::xml("z")));
  EXPECT_EQ(format_ingest_error(nested), "outer: inner: XML: z");
  IngestError copy = nested;  // owns its own inner error
  // Overwriting the source must leave the copy's whole chain intact; a shared inner error would
  // show up in the text below.
  nested = IngestError::no_data();
  EXPECT_EQ(format_ingest_error(copy), "outer: inner: XML: z");
  // Must hold before the pointer is followed. The inner error is itself a file error, so the
  // nesting is kept as a structure and not flattened into text.
  ASSERT_NE(copy.inner(), nullptr);
  EXPECT_EQ(copy.inner()->kind(), IngestError::Kind::InFile);
  EXPECT_EQ(copy.kind(), IngestError::Kind::InFile);
  EXPECT_EQ(copy.payload(), "outer");
}

TEST(ActivityFile, ReadWholeUpToTheLimit) {
  // Names of this process only: other build trees may run the same test at once.
  std::string dir = ::testing::TempDir();
  std::string tag = std::to_string(::getpid());
  std::string path = dir + "/orv_ingest_small_" + tag + ".gpx";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(kGpx, f);
  // Closing flushes the buffered bytes, so the read below sees the whole file.
  std::fclose(f);
  auto bytes = read_activity_file(path);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, kGpx);
  std::remove(path.c_str());

  // A sparse file just over the limit is refused without reading it.
  std::string big = dir + "/orv_ingest_big_" + tag + ".fit";
  f = std::fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Seeking to the limit and writing one byte makes the size the limit plus one, the smallest that
  // is refused, without writing 512 MiB of data.
  ASSERT_EQ(std::fseek(f, static_cast<long>(kActivityFileLimit), SEEK_SET), 0);
  std::fputc('x', f);
  std::fclose(f);
  auto refused = read_activity_file(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "larger than 512 MiB; the file is not read");
  std::remove(big.c_str());

  // A missing file comes back as an error value, not as an exception.
  EXPECT_FALSE(read_activity_file(dir + "/orv_ingest_missing.fit"));
  EXPECT_FALSE(read_activity_file(dir));  // a folder is not a regular file
}
