/*
 * Checks how a TIFF block is read into named EXIF fields, with TiffBuilder laying out IFD0, Exif
 * and GPS entries in either byte order. Tests pass the bytes through fields_of, which appends to a
 * Structure, and then compare names, texts and byte ranges. Blocks that are cut short, point
 * outside themselves or repeat pointers are built by hand or by patching bytes. The last test goes
 * one level lower, to the entry list that tiff_ifd_entry returns.
 */
#include "studio/structure/exif.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "studio/structure/image_bytes.hpp"

namespace orv::studio {
namespace {

using testing::TiffBuilder;
using testing::TiffEntryBytes;

// Not zero, so a range left relative to the TIFF data instead of the file would fail the checks.
constexpr uint64_t kAt = 1000;  // where the TIFF data lies in the imagined file

// The default part 3 has no matching part in the structure; it only has to come back on each
// field.
Structure fields_of(const std::string& tiff, uint64_t file_offset = kAt, std::optional<uint32_t> part = 3u) {
  Structure s;
  exif_fields(core::ByteReader(tiff), file_offset, part, s);
  return s;
}

// Keeps the order and any repeats, so comparing the list checks both.
std::vector<std::string> names_of(const Structure& s) {
  std::vector<std::string> names;
  for (const auto& f : s.fields) names.push_back(f.name);
  return names;
}

// The parameter is true for little-endian and false for big-endian.
class ExifByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ExifByteOrder, ReadsIfd0TextsExifTimesAndGps) {
  TiffBuilder t(GetParam());
  // Make is padded with zero bytes and model with spaces; both are trimmed from the text, while
  // make's range still covers all 8 bytes.
  t.ifd0 = {t.ascii(0x010F, std::string("Canon\0\0\0", 8), false), t.ascii(0x0110, "  EOS 5D  "), t.ascii(0x0131, "fw 1.2")};
  t.exif = {t.ascii(0x9003, "2024:05:01 13:45:10"), t.ascii(0x9011, "+02:00")};
  // Degrees, minutes and seconds: 48 + 51/60 + 24.36/3600 is about 48.8567667. The longitude's
  // seconds are 0/0 and count as zero, so 2 + 21/60 gives 2.35.
  t.gps = {t.ascii(1, "N"), t.rationals(2, {{48, 1}, {51, 1}, {2436, 100}}), t.ascii(3, "E"),
           t.rationals(4, {{2, 1}, {21, 1}, {0, 0}})};
  std::string tiff = t.build();
  Structure s = fields_of(tiff);

  EXPECT_EQ(names_of(s), (std::vector<std::string>{"exif.make", "exif.model", "exif.software",
                                                   "exif.datetime_original", "exif.offset_time_original",
                                                   "exif.gps"}));
  EXPECT_EQ(s.find_field("exif.make")->text, "Canon");
  EXPECT_EQ(s.find_field("exif.model")->text, "EOS 5D");
  EXPECT_EQ(s.find_field("exif.software")->text, "fw 1.2");
  EXPECT_EQ(s.find_field("exif.datetime_original")->text, "2024:05:01 13:45:10");
  EXPECT_EQ(s.find_field("exif.offset_time_original")->text, "+02:00");
  for (const auto& f : s.fields) EXPECT_EQ(f.part, 3u) << f.name;

  // Make lies in the data area (8 bytes), its range a file offset.
  const StructureField* make = s.find_field("exif.make");
  ASSERT_EQ(make->ranges.size(), 1u);
  EXPECT_EQ(tiff.substr(make->ranges[0].start - kAt, 5), "Canon");
  EXPECT_EQ(make->ranges[0].end - make->ranges[0].start, 8u);

  const StructureField* gps = s.find_field("exif.gps");
  // The numeric value is the latitude alone; the text carries latitude and longitude.
  EXPECT_NEAR(gps->value, 48.8567667, 5e-8);
  EXPECT_EQ(gps->text, "48.856766666666665,2.35");
  // Ranges run latitude reference, latitude, longitude reference, longitude. A reference takes 2
  // bytes with its terminator, and a coordinate 24, as three rationals of 8 bytes.
  ASSERT_EQ(gps->ranges.size(), 4u);
  EXPECT_EQ(gps->ranges[0].end - gps->ranges[0].start, 2u);
  EXPECT_EQ(gps->ranges[1].end - gps->ranges[1].start, 24u);
  EXPECT_EQ(tiff[gps->ranges[0].start - kAt], 'N');
  EXPECT_EQ(tiff[gps->ranges[2].start - kAt], 'E');
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ExifByteOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

TEST(ExifFields, SouthAndWestAreNegative) {
  TiffBuilder t(false);
  t.gps = {t.ascii(1, "S"), t.rationals(2, {{33, 1}, {52, 1}, {0, 1}}), t.ascii(3, "W"),
           t.rationals(4, {{70, 1}, {30, 1}, {0, 1}})};
  Structure s = fields_of(t.build());
  ASSERT_NE(s.find_field("exif.gps"), nullptr);
  // S and W flip the sign of the whole sum, minutes included: 33 + 52/60 becomes -33.8667, and 70
  // + 30/60 becomes -70.5.
  EXPECT_DOUBLE_EQ(s.find_field("exif.gps")->value, -(33 + 52 / 60.0));
  EXPECT_EQ(s.find_field("exif.gps")->text, "-33.86666666666667,-70.5");
}

TEST(ExifFields, GpsNeedsAllFourTags) {
  TiffBuilder t(true);
  // Tag 3, the longitude reference, is left out; without it the sign is unknown and no field is
  // given.
  t.gps = {t.ascii(1, "N"), t.rationals(2, {{48, 1}, {0, 1}, {0, 1}}), t.rationals(4, {{2, 1}, {0, 1}, {0, 1}})};
  EXPECT_EQ(fields_of(t.build()).find_field("exif.gps"), nullptr);
}

TEST(ExifFields, GpsRationalsPastTheDataGiveNoField) {
  TiffBuilder t(true);
  // Tag 4 holds one rational only, so its 24 bytes run past the block's end.
  t.gps = {t.ascii(1, "N"), t.rationals(2, {{48, 1}, {0, 1}, {0, 1}}), t.ascii(3, "E"), t.rationals(4, {{2, 1}})};
  EXPECT_EQ(fields_of(t.build()).find_field("exif.gps"), nullptr);
}

TEST(ExifFields, FirstOfDigitizedAndOriginalWins) {
  TiffBuilder t(true);
  // Both tags feed the same field, and the entry that comes first in the IFD wins, not the lower
  // tag number.
  t.exif = {t.ascii(0x9004, "2024:01:01 00:00:01"), t.ascii(0x9003, "2024:01:01 00:00:02")};
  Structure s = fields_of(t.build());
  EXPECT_EQ(s.find_field("exif.datetime_original")->text, "2024:01:01 00:00:01");
  EXPECT_EQ(names_of(s), std::vector<std::string>{"exif.datetime_original"});

  // A second block adds no second date-time.
  TiffBuilder u(false);
  u.exif = {u.ascii(0x9003, "2030:01:01 00:00:00")};
  exif_fields(core::ByteReader(u.build()), 0, std::nullopt, s);
  EXPECT_EQ(names_of(s), std::vector<std::string>{"exif.datetime_original"});
}

TEST(ExifFields, OnlyAsciiEntriesGiveTexts) {
  TiffBuilder t(true);
  // The types are 1 (BYTE) and 7 (UNDEFINED), so both entries are ignored although their bytes
  // would read as text.
  t.ifd0 = {{0x010F, 1, 5, std::string("Acme\0", 5)}, {0x0110, 7, 3, "M1"}};
  Structure s = fields_of(t.build());
  EXPECT_TRUE(s.fields.empty());
}

TEST(ExifFields, ShortOrHostileBlocksNeverReadOutside) {
  // "Acme" and its terminator take 5 bytes, one too many for the 4-byte inline slot, so the value
  // sits in the data area where a cut can reach it.
  std::string valid = [] {
    TiffBuilder b(true);
    b.ifd0 = {b.ascii(0x010F, "Acme")};
    return b.build();
  }();
  struct Case {
    const char* name;
    std::string tiff;
  };
  // The cases fail at successive steps: the 8-byte header, the jump to IFD0, the entries after the
  // count, and the value itself.
  std::vector<Case> cases = {
      {"seven bytes", std::string("II*\0\x08\0\0", 7)},
      {"IFD0 past the end", std::string("II*\0\xFF\xFF\xFF\x7F", 8)},
      {"count without entries", std::string("II*\0\x08\0\0\0\xFF\xFF", 10)},
      {"cut inside the make value", valid.substr(0, valid.size() - 2)},
  };
  for (const auto& c : cases) {
    Structure s = fields_of(c.tiff);
    EXPECT_EQ(s.find_field("exif.make"), nullptr) << c.name;
  }
  // A value offset pointing past the data drops that entry only.
  TiffBuilder b(true);
  b.ifd0 = {b.ascii(0x010F, "Acme Corporation"), b.ascii(0x0110, "M1")};
  std::string tiff = b.build();
  // 8 header bytes, 2 count bytes and 8 bytes of tag, type and count lead to the low byte of the
  // offset. 0xF0 moves it to at least 240, past this small block, while the model is inline and
  // survives.
  tiff[8 + 2 + 8] = '\xF0';  // the make's value offset
  Structure s = fields_of(tiff);
  EXPECT_EQ(names_of(s), std::vector<std::string>{"exif.model"});
}

TEST(ExifFields, RepeatedSubIfdPointersAreFollowedOnce) {
  // IFD0 of 5000 entries that all name the same Exif IFD of 5000 entries,
  // each an offset-time text: following every pointer would add 25 million fields.
  TiffBuilder t(false);
  std::string tiff = "MM" + t.u16(42) + t.u32(8);
  const uint32_t n = 5000;
  // The Exif IFD follows IFD0's header, entries and next-IFD offset: 8 + 2 + 60000 + 4 = 60014.
  const uint32_t exif_at = 8 + 2 + 12 * n + 4;
  tiff += t.u16(n);
  for (uint32_t i = 0; i < n; ++i) tiff += t.u16(0x8769) + t.u16(4) + t.u32(1) + t.u32(exif_at);
  tiff += t.u32(0) + t.u16(n);
  for (uint32_t i = 0; i < n; ++i) tiff += t.u16(0x9011) + t.u16(2) + t.u32(4) + std::string("+01\0", 4);
  tiff += t.u32(0);
  auto started = std::chrono::steady_clock::now();
  Structure s = fields_of(tiff);
  // One pass over the Exif IFD gives one field per entry; repeated offset texts are kept, unlike
  // repeated date-times.
  EXPECT_EQ(s.fields.size(), n);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(ExifFields, IfdEntriesFollowTheUnitSizes) {
  TiffBuilder t(true);
  // BYTE x4 inline, SHORT x2 inline, LONG x2 at an offset, unknown type 13 (size 0) inline.
  std::string tiff = "II" + t.u16(42) + t.u32(8) + t.u16(4);
  // Entries take 12 bytes from offset 10, with the value slot 8 bytes in, so the inline values lie
  // at 18, 30 and 54.
  tiff += t.u16(1) + t.u16(1) + t.u32(4) + std::string("abcd");
  tiff += t.u16(2) + t.u16(3) + t.u32(2) + t.u32(0);
  // The two LONGs fill bytes 62 to 70, which is exactly the end of the block.
  tiff += t.u16(3) + t.u16(4) + t.u32(2) + t.u32(62);
  tiff += t.u16(4) + t.u16(13) + t.u32(1000) + t.u32(0);
  tiff += t.u32(0) + std::string(8, 'x');
  ASSERT_EQ(tiff.size(), 70u);
  auto entries = tiff_ifd_entry(core::ByteReader(tiff), TiffByteOrder::little, 8);
  ASSERT_EQ(entries.size(), 4u);
  // The members stand in the order count, tag, type, value offset.
  EXPECT_EQ(entries[0], (TiffEntry{4, 1, 1, 18}));
  EXPECT_EQ(entries[1], (TiffEntry{2, 2, 3, 30}));
  EXPECT_EQ(entries[2], (TiffEntry{2, 3, 4, 62}));
  EXPECT_EQ(entries[3], (TiffEntry{1000, 4, 13, 54}));
  // Moved 1 byte on, the LONG pair no longer fits.
  tiff[8 + 2 + 24 + 8] = 63;
  // Starting at 63, the 8 bytes would end at 71 in a block of 70, so that entry is dropped and the
  // others stay.
  EXPECT_EQ(tiff_ifd_entry(core::ByteReader(tiff), TiffByteOrder::little, 8).size(), 3u);
  // Only one byte is left at 69, too few for the 2-byte entry count.
  EXPECT_TRUE(tiff_ifd_entry(core::ByteReader(tiff), TiffByteOrder::little, 69).empty());
}

}  // namespace
}  // namespace orv::studio
