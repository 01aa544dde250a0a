/*
 * Checks how jpeg_structure cuts JPEG bytes into parts and fields, using small files put together
 * in memory. Tests join segments into one string, and walk parses it and hands back the filled
 * Structure, plus the outcome when a test asks for it. Expected offsets are added up by hand from
 * segment sizes, so resizing a shared segment constant shifts the numbers in several tests. One
 * table calls jpeg_segment_label directly, without a walk.
 */
#include "studio/structure/jpeg.hpp"

#include <gtest/gtest.h>

#include "studio/structure/image_bytes.hpp"

namespace orv::studio {
namespace {

using namespace testing;

// The Structure comes back even when parsing fails, so error tests can count the parts found
// before the failure. Without a result pointer a failed parse is not reported here and shows just
// through the parts and fields.
Structure walk(const std::string& bytes, core::Result<void>* result = nullptr) {
  Structure s;
  s.format = "jpeg";
  auto r = jpeg_structure(s, core::ByteReader(bytes));
  if (result) *result = r;
  return s;
}

// The slice of a part that these tests compare. Ids and parents are left out, so an equal list
// says nothing about them.
struct PartLine {
  std::string label;
  std::string kind;
  uint64_t start;
  uint64_t end;
  bool operator==(const PartLine&) const = default;
};
// gtest prints values through this operator, so a mismatch lists readable labels and offsets
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const PartLine& p) {
  return os << p.label << " " << p.kind << " " << p.start << "-" << p.end;
}

std::vector<PartLine> parts_of(const Structure& s) {
  std::vector<PartLine> lines;
  for (const auto& p : s.parts) lines.push_back({p.label, p.kind, p.start, p.end});
  return lines;
}

// The explicit length of 14 keeps the embedded zero bytes; without it the string would stop after
// "JFIF". With two marker bytes and two length bytes the segment takes 18 bytes, and by the same
// sum kDqt takes 69 and kDht 24.
const std::string kApp0 = jpeg_segment(0xE0, std::string("JFIF\0\1\2\0\0\1\0\1\0\0", 14));
const std::string kDqt = jpeg_segment(0xDB, std::string(65, '\1'));
const std::string kDht = jpeg_segment(0xC4, std::string(20, '\2'));

TEST(JpegStructure, BaselineFileWithScanDataAndEoi) {
  // Scan data with a stuffed 0xFF 0x00 and every restart marker inside it.
  std::string scan = std::string("\x12\xFF\x00\x34", 4);
  // Eight markers of three bytes each join the four bytes above, giving 28 bytes of scan data.
  // None of these 0xFF pairs may end the scan, or the single "scan data" part expected below would
  // be split.
  for (int m = 0xD0; m <= 0xD7; ++m) scan += std::string{'\x55', '\xFF', char(m)};
  std::string bytes = kSoi + kApp0 + kDqt + jpeg_sof(0xC0, 64, 48) + kDht + jpeg_sos() + scan + kEoi;
  core::Result<void> r;
  Structure s = walk(bytes, &r);
  ASSERT_TRUE(r.ok()) << r.error();

  // SOI, APP0 and DQT come first, so SOF0 starts at 89, SOS at 132 and the scan data at 146. With
  // 28 bytes of scan data, EOI covers 174 to 176.
  uint64_t sof = 2 + 18 + 69;
  uint64_t sos = sof + 19 + 24;
  uint64_t scan_at = sos + 14;
  EXPECT_EQ(parts_of(s), (std::vector<PartLine>{{"SOI", "marker", 0, 2},
                                                {"APP0", "segment", 2, 20},
                                                {"DQT", "segment", 20, sof},
                                                {"SOF0", "segment", sof, sof + 19},
                                                {"DHT", "segment", sof + 19, sos},
                                                {"SOS", "segment", sos, scan_at},
                                                {"scan data", "data", scan_at, scan_at + scan.size()},
                                                {"EOI", "marker", bytes.size() - 2, bytes.size()}}));
  ASSERT_EQ(s.fields.size(), 3u);
  // Inside SOF the marker and length take four bytes, then come one byte of bit depth, two of
  // height and two of width. Height is therefore reported before width, and 3u is the index of the
  // SOF0 part.
  EXPECT_EQ(s.fields[0], (StructureField{"image.height", 48, std::nullopt, {{sof + 5, sof + 7}}, 3u}));
  EXPECT_EQ(s.fields[1], (StructureField{"image.width", 64, std::nullopt, {{sof + 7, sof + 9}}, 3u}));
  EXPECT_EQ(s.fields[2], (StructureField{"image.bit_depth", 8, std::nullopt, {{sof + 4, sof + 5}}, 3u}));
}

TEST(JpegStructure, FillBytesAndMarkersWithoutLengthMakeNoParts) {
  // Three fill bytes push DQT from 2 to 5, where it ends at 74. The two markers without a length
  // take 74 to 78 and one more fill byte takes 78, so DHT starts at 79.
  std::string bytes = kSoi + "\xFF\xFF\xFF" + kDqt + std::string("\xFF\x01\xFF\xD3", 4) + "\xFF" + kDht + kEoi;
  core::Result<void> r;
  Structure s = walk(bytes, &r);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(parts_of(s), (std::vector<PartLine>{{"SOI", "marker", 0, 2},
                                                {"DQT", "segment", 5, 74},
                                                {"DHT", "segment", 79, 103},
                                                {"EOI", "marker", 103, 105}}));
}

TEST(JpegStructure, ProgressiveFileHasOneScanDataPerScan) {
  std::string bytes = kSoi + kDqt + jpeg_sof(0xC2, 640, 480, 12) + kDht;
  // A DHT after each scan has to end that scan's data, while the stuffed 0xFF 0x00 in the middle
  // must not. Three rounds here and the last SOS below make four scans.
  for (int i = 0; i < 3; ++i) bytes += jpeg_sos() + std::string("\x01\x02\xFF\x00\x03", 5) + kDht;
  bytes += jpeg_sos() + "\x09\x09" + kEoi;
  Structure s = walk(bytes);
  int scans = 0;
  for (const auto& p : s.parts) scans += p.label == "scan data";
  EXPECT_EQ(scans, 4);
  EXPECT_EQ(s.parts[2].label, "SOF2");
  EXPECT_EQ(s.find_field("image.width")->value, 640);
  EXPECT_EQ(s.find_field("image.bit_depth")->value, 12);
  EXPECT_EQ(s.parts.back().label, "EOI");
}

TEST(JpegStructure, CutScanDataEndsBeforeTheLastByte) {
  // No marker follows the ten scan bytes, so the search for one runs off the end of the file. The
  // part then stops one byte short of the file size, and the walk still counts as a success.
  std::string bytes = kSoi + jpeg_sof(0xC0, 8, 8) + jpeg_sos() + std::string(10, '\x42');
  core::Result<void> r;
  Structure s = walk(bytes, &r);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(s.parts.back().label, "scan data");
  EXPECT_EQ(s.parts.back().end, bytes.size() - 1);

  // An SOS segment at the very end has empty scan data.
  std::string at_end = kSoi + jpeg_sos();
  Structure t = walk(at_end);
  ASSERT_EQ(t.parts.back().label, "scan data");
  EXPECT_EQ(t.parts.back().start, at_end.size());
  EXPECT_EQ(t.parts.back().end, at_end.size());
}

TEST(JpegStructure, SegmentLabels) {
  struct Case {
    uint8_t marker;
    std::string payload;
    std::string label;
  };
  // 0xC8 and 0xCC lie among the SOF codes but get the plain marker label. Exif needs both of its
  // zero bytes, so five payload bytes are too few. The XMP prefix may stop right after "xap" but
  // not one letter sooner, and it is recognized under APP15 as well as APP1.
  const std::vector<Case> cases = {
      {0xC1, "", "SOF1"},
      {0xCF, "", "SOF15"},
      {0xC8, "", "marker 0xC8"},
      {0xCC, "", "marker 0xCC"},
      {0xDD, "\0\4", "DRI"},
      {0xE1, std::string("Exif\0\0", 6), "APP1 Exif"},
      {0xE1, std::string("Exif\0", 5), "APP1"},
      {0xE1, "http://ns.adobe.com/xap/1.0/", "APP1 XMP"},
      {0xE1, "http://ns.adobe.com/xa", "APP1"},
      {0xEF, "http://ns.adobe.com/xap", "APP15 XMP"},
      {0xE2, "ICC_PROFILE", "APP2"},
      {0x02, "", "marker 0x02"},
      {0xF7, "", "marker 0xF7"},
  };
  for (const auto& c : cases) EXPECT_EQ(jpeg_segment_label(c.marker, c.payload), c.label);
}

TEST(JpegStructure, CommentIsTextUpTo300Characters) {
  std::string comment = "caf\xC3\xA9 " + std::string(400, 'x');
  std::string bytes = kSoi + jpeg_segment(0xFE, comment) + kEoi;
  Structure s = walk(bytes);
  const StructureField* text = s.find_field("image.text");
  ASSERT_NE(text, nullptr);
  // The limit counts characters, not bytes: "café " is five characters in six bytes, which leaves
  // room for 295 of the 400 x's.
  EXPECT_EQ(text->text, "caf\u00e9 " + std::string(295, 'x'));
  // The range cites the whole payload of 406 bytes although the text is cut. It starts at 6, after
  // SOI, the marker and the length.
  EXPECT_EQ(text->ranges, (std::vector<FieldRange>{{6, 6 + comment.size()}}));
  EXPECT_EQ(text->part, 1u);
}

// The parameter picks the TIFF byte order: true builds little-endian "II" data, false big-endian
// "MM".
class JpegExifOrder : public ::testing::TestWithParam<bool> {};

TEST_P(JpegExifOrder, ExifBlockFieldsCiteFileOffsets) {
  TiffBuilder t(GetParam());
  t.ifd0 = {t.ascii(0x010F, "Acme"), t.ascii(0x0110, "Model Z")};
  t.exif = {t.ascii(0x9003, "2024:05:01 12:34:56"), t.ascii(0x9011, "+02:00")};
  std::string tiff = t.build();
  std::string bytes = kSoi + kApp0 + jpeg_exif_app1(tiff) + jpeg_sof(0xC0, 4, 4) + kEoi;
  Structure s = walk(bytes);
  ASSERT_EQ(s.parts[2].label, "APP1 Exif");
  // The TIFF block begins after two marker bytes, two length bytes and the six bytes "Exif\0\0".
  // Offsets inside the block count from here, so the parser has to add this base to cite file
  // positions.
  const uint64_t tiff_at = s.parts[2].start + 10;
  EXPECT_EQ(bytes.substr(tiff_at, 2), GetParam() ? "II" : "MM");
  for (std::string_view name : {"exif.make", "exif.model", "exif.datetime_original", "exif.offset_time_original"}) {
    const StructureField* f = s.find_field(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->part, 2u);
    ASSERT_EQ(f->ranges.size(), 1u);
    std::string cited = bytes.substr(f->ranges[0].start, f->ranges[0].end - f->ranges[0].start);
    // Only the front of the cited bytes is compared, because a range may be longer than the text
    // it yields.
    EXPECT_EQ(cited.substr(0, f->text->size()), *f->text) << name;
  }
  EXPECT_EQ(s.find_field("exif.offset_time_original")->text, "+02:00");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, JpegExifOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

TEST(JpegStructure, SecondApp1AddsFieldsButNotASecondDateTime) {
  // The two blocks use different byte orders, so each APP1 must be read by its own header.
  TiffBuilder a(true), b(false);
  a.ifd0 = {a.ascii(0x010F, "First")};
  a.exif = {a.ascii(0x9003, "2024:05:01 12:34:56")};
  b.ifd0 = {b.ascii(0x010F, "Second")};
  b.exif = {b.ascii(0x9003, "2030:01:01 00:00:00")};
  // The zero byte is added as a separate string because a plain literal would end at it.
  std::string xmp = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x:xmpmeta/>";
  std::string bytes = kSoi + jpeg_exif_app1(a.build()) + jpeg_segment(0xE1, xmp) + jpeg_exif_app1(b.build()) + kEoi;
  Structure s = walk(bytes);
  EXPECT_EQ(s.parts[1].label, "APP1 Exif");
  EXPECT_EQ(s.parts[2].label, "APP1 XMP");
  EXPECT_EQ(s.parts[3].label, "APP1 Exif");
  std::vector<std::string> makes;
  int datetimes = 0;
  for (const auto& f : s.fields) {
    if (f.name == "exif.make") makes.push_back(*f.text);
    datetimes += f.name == "exif.datetime_original";
  }
  // Both makes stay, in file order, while the later date is dropped in favour of the first.
  // Looking up a repeated name gives the earliest field.
  EXPECT_EQ(makes, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(datetimes, 1);
  EXPECT_EQ(s.find_field("exif.datetime_original")->text, "2024:05:01 12:34:56");
  EXPECT_EQ(s.find_field("exif.make")->part, 1u);
}

TEST(JpegStructure, ErrorsEndTheWalkAndKeepWhatCameBefore) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    size_t parts;
  };
  // SOI and DQT fill 71 bytes, hence the offset in the first two errors. In the last case a length
  // of 1, counted from byte 4, puts the next read at byte 5, which holds 0x01. The trailing "zz"
  // leaves five bytes there; with fewer than four the walk would end without an error.
  const std::vector<Case> cases = {
      {"no marker", kSoi + kDqt + "abcdef", "expected a marker at byte 71", 2},
      {"segment past the end", kSoi + kDqt + std::string("\xFF\xE1\x10\x00", 4) + std::string(20, 'e'),
       "segment 0xE1 at byte 71 runs past the end", 2},
      // A length below 2 keeps its part; the next byte is then no marker.
      {"length below two", kSoi + std::string("\xFF\xE1\x00\x01", 4) + "\xFF\xD9zz", "expected a marker at byte 5", 2},
  };
  for (const auto& c : cases) {
    core::Result<void> r;
    Structure s = walk(c.bytes, &r);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(s.parts.size(), c.parts) << c.name;
  }
}

TEST(JpegStructure, ShortTailsEndQuietly) {
  // Fewer than four bytes left: an EOI there still gets its part.
  core::Result<void> r;
  Structure s = walk(kSoi + kDqt + kEoi, &r);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(s.parts.back().label, "EOI");
  Structure t = walk(kSoi + kDqt + std::string("\xFF\xE0\x00", 3), &r);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(t.parts.size(), 2u);
  // The SOI part is cut to the file size, so a one-byte file gives a part that ends at 1 instead
  // of 2.
  Structure tiny = walk("\xFF", &r);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(tiny.parts[0].end, 1u);
}

TEST(JpegStructure, PartLimitStopsTheWalk) {
  std::string bytes = kSoi;
  for (uint32_t i = 0; i < kStructurePartLimit + 5; ++i) bytes += jpeg_segment(0xFE, "c");
  Structure s = walk(bytes);
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.parts.size(), kStructurePartLimit);
  // SOI uses one of the allowed parts, so one fewer comment gets in. Comments past the limit add
  // no field either.
  EXPECT_EQ(s.fields.size(), kStructurePartLimit - 1);
}

}  // namespace
}  // namespace orv::studio
