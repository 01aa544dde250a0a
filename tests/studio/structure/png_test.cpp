/*
 * Builds PNG files chunk by chunk in memory and checks the parts, fields and errors that the PNG
 * walker gives for them. The walker is called directly on a reader over the bytes, so no file or
 * format sniffing is involved. Expected offsets follow from the layout: 8 signature bytes, then
 * chunks that each take 12 bytes beyond their data. The cases go from a plain image through text
 * and Exif chunks to cut files and the part limit.
 */
#include "studio/structure/png.hpp"

#include <gtest/gtest.h>

#include "studio/structure/image_bytes.hpp"

namespace orv::studio {
namespace {

using namespace testing;

// The result is optional for the caller: tests that leave it out look only at what was collected
// in the structure.
Structure walk(const std::string& bytes, core::Result<void>* result = nullptr) {
  Structure s;
  s.format = "png";
  auto r = png_structure(s, core::ByteReader(bytes));
  if (result) *result = r;
  return s;
}

// A text field without text shows up as "(none)", so it still counts in the size checks.
std::vector<std::string> texts_of(const Structure& s) {
  std::vector<std::string> texts;
  for (const auto& f : s.fields)
    if (f.name == "image.text") texts.push_back(f.text.value_or("(none)"));
  return texts;
}

TEST(PngStructure, IhdrFieldsAndChunkParts) {
  std::string bytes = kPngSignature + png_ihdr(640, 480, 8) + png_chunk("IDAT", "xyz") + png_chunk("IEND", "") +
                      png_chunk("tEXt", "After\0end");
  core::Result<void> r;
  Structure s = walk(bytes, &r);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(s.note);

  ASSERT_EQ(s.parts.size(), 4u);  // nothing after IEND
  // IHDR has 13 data bytes, so it covers 8 to 8 + 12 + 13 = 33; IDAT with 3 bytes ends at 48 and
  // the empty IEND at 60.
  EXPECT_EQ(s.parts[0], (StructurePart{0, std::nullopt, "PNG signature", "header", 0, 8}));
  EXPECT_EQ(s.parts[1], (StructurePart{1, std::nullopt, "IHDR", "chunk", 8, 33}));
  EXPECT_EQ(s.parts[2], (StructurePart{2, std::nullopt, "IDAT", "chunk", 33, 48}));
  EXPECT_EQ(s.parts[3], (StructurePart{3, std::nullopt, "IEND", "chunk", 48, 60}));

  ASSERT_EQ(s.fields.size(), 3u);
  // Ranges point at the value bytes, not the chunk: the data starts at 16, after the 4-byte length
  // and 4-byte type that follow the signature.
  EXPECT_EQ(s.fields[0], (StructureField{"image.width", 640, std::nullopt, {{16, 20}}, 1u}));
  EXPECT_EQ(s.fields[1], (StructureField{"image.height", 480, std::nullopt, {{20, 24}}, 1u}));
  EXPECT_EQ(s.fields[2], (StructureField{"image.bit_depth", 8, std::nullopt, {{24, 25}}, 1u}));
}

TEST(PngStructure, ShortIhdrGivesNoFields) {
  // One byte short of the 13 that IHDR needs. The chunk is still listed as a part, but none of its
  // values are taken, not even the width and height that are fully there.
  Structure s = walk(kPngSignature + png_chunk("IHDR", std::string(12, '\1')) + png_chunk("IEND", ""));
  EXPECT_EQ(s.parts.size(), 3u);
  EXPECT_TRUE(s.fields.empty());
}

TEST(PngStructure, TextChunks) {
  struct Case {
    const char* type;
    std::string data;
    std::string text;
  };
  // The explicit lengths keep the NUL bytes, which would otherwise end the literals. The split
  // before "e" stops that letter from being read as part of the hex escape before it.
  const std::vector<Case> cases = {
      {"tEXt", std::string("Comment\0Hello", 13), "Comment: Hello"},
      // tEXt is Latin-1: E9 is é and FC is ü, not broken UTF-8.
      {"tEXt", std::string("Title\0Caf\xE9 \xFC", 12), "Title: Caf\u00e9 \u00fc"},
      {"tEXt", std::string("Author\0\xC3\xA9", 9), "Author: \u00c3\u00a9"},
      // iTXt: keyword, flag, method, language, translated keyword, then UTF-8 text.
      {"iTXt", std::string("Comment\0\0\0de\0Kommentar\0Gr\xC3\xBC\xC3\x9F" "e", 30), "Comment: Gr\u00fc\u00dfe"},
      {"iTXt", std::string("Comment\0\0\0\0\0", 12), "Comment: "},
      {"iTXt", std::string("Comment\0\1\0en\0\0\x78\x9c\x01\x02", 18), "Comment: (compressed text)"},
      // Without its header an iTXt is read like plain text.
      {"iTXt", std::string("Broken\0\0", 8), "Broken: : "},
  };
  for (const auto& c : cases) {
    std::string bytes = kPngSignature + png_chunk(c.type, c.data) + png_chunk("IEND", "");
    Structure s = walk(bytes);
    ASSERT_EQ(s.fields.size(), 1u) << c.text;
    EXPECT_EQ(s.fields[0].text, c.text);
    // The range covers the whole chunk data, keyword included, even when the text shown is shorter
    // or only says that it is compressed.
    EXPECT_EQ(s.fields[0].ranges, (std::vector<FieldRange>{{16, 16 + c.data.size()}})) << c.text;
    EXPECT_EQ(s.fields[0].part, 1u);
  }
}

TEST(PngStructure, TextIsCutTo300Characters) {
  std::string latin(400, '\xE9');
  Structure s = walk(kPngSignature + png_chunk("tEXt", std::string("K\0", 2) + latin) + png_chunk("IEND", ""));
  ASSERT_EQ(texts_of(s).size(), 1u);
  std::string expected = "K: ";
  // The keyword and separator count towards the limit: "K: " is 3 characters, which leaves 297.
  // Characters are counted after conversion to UTF-8, where each é takes 2 bytes, so the text is
  // 597 bytes long.
  for (int i = 0; i < 297; ++i) expected += "\u00e9";
  EXPECT_EQ(texts_of(s)[0], expected);
}

TEST(PngStructure, TruncatedLastChunkEndsWithNote) {
  // The chunk at 33 states 100 data bytes but only 50 follow.
  std::string bytes = kPngSignature + png_ihdr(2, 2, 16) + be32(100) + "IDAT" + std::string(50, 'z');
  core::Result<void> r;
  Structure s = walk(bytes, &r);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "chunk IDAT at byte 33 runs past the end");
  // The broken chunk gets no part, while the parts and fields read before it are kept.
  ASSERT_EQ(s.parts.size(), 2u);
  EXPECT_EQ(s.parts[1].label, "IHDR");
  EXPECT_EQ(s.find_field("image.bit_depth")->value, 16);
}

TEST(PngStructure, FewerThanTwelveTrailingBytesEndQuietly) {
  core::Result<void> r;
  // A chunk takes at least 12 bytes (length, type and checksum), so 11 cannot hold one and are
  // ignored without an error.
  Structure s = walk(kPngSignature + png_ihdr(1, 1, 8) + std::string(11, '\0'), &r);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(s.parts.size(), 2u);
}

TEST(PngStructure, ExifChunkRangesAreFileOffsets) {
  TiffBuilder t(true);
  t.ifd0 = {t.ascii(0x0110, "PNG Cam")};
  std::string tiff = t.build();
  std::string bytes = kPngSignature + png_ihdr(1, 1, 8) + png_chunk("eXIf", tiff) + png_chunk("IEND", "");
  Structure s = walk(bytes);
  const StructureField* model = s.find_field("exif.model");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->text, "PNG Cam");
  EXPECT_EQ(model->part, 2u);
  // Offsets inside the Exif data count from its own start, which is byte 33 + 8 = 41 here. Reading
  // the text back through the range proves that this base was added.
  EXPECT_EQ(bytes.substr(model->ranges[0].start, 7), "PNG Cam");
}

TEST(PngStructure, PartLimitStopsTheWalk) {
  std::string bytes = kPngSignature;
  // There is no IEND, so only the part limit can stop the walk before the bytes run out. The
  // signature takes the first part, which leaves one fewer for the text chunks.
  for (uint32_t i = 0; i < kStructurePartLimit + 10; ++i) bytes += png_chunk("tEXt", std::string("k\0v", 3));
  Structure s = walk(bytes);
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.parts.size(), kStructurePartLimit);
  // One text per part that was kept: the fields stop with the parts.
  EXPECT_EQ(texts_of(s).size(), kStructurePartLimit - 1);
}

}  // namespace
}  // namespace orv::studio
