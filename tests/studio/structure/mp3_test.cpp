/*
 * Runs the MP3 walker on byte strings built in memory, then on one file encoded by ffmpeg. The
 * table test sends each case through walk(), which also checks that the structure is sound, and
 * compares the whole part list, so a change in order, parent or range shows up. The last test
 * takes the full path from file entry to walk and skips when ffmpeg or ffprobe is missing.
 */
#include "studio/structure/mp3.hpp"

#include <gtest/gtest.h>

#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_bytes.hpp"
#include "studio/structure/media_tools.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::ScratchFolder;

// The soundness check runs before the caller looks at the result, so it covers failed walks too.
Walked walk(std::string_view bytes) {
  Walked w = walk_bytes("mp3", bytes, mp3_structure);
  expect_sound_structure(w.s, bytes.size());
  return w;
}

// size bytes, optionally "TAG" at s - 128, padded with 0xFF to s.
std::string mp3_file(std::string id3v2, uint64_t size, bool id3v1) {
  // The tag header given may state a longer tag than size allows; only the file's real length is
  // set here, which is how the "past the end" cases arise.
  std::string bytes = id3v2;
  bytes.resize(size, char(0xFF));
  if (id3v1 && size >= 128) bytes.replace(size - 128, 3, "TAG");
  return bytes;
}

TEST(Mp3Structure, TagsAndFrames) {
  using P = StructurePart;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<StructurePart> parts;
  };
  // A sync-safe size has 7 bits per byte: 2, 1 gives 2 * 128 + 1 = 257, and the 10 header bytes
  // make the tag end at 267. 0x26, 0x7E gives 4990, so the tag would end at 5000 and is cut to the
  // 3000 bytes there are. With an ID3v1 tag as well, the audio part stays, empty, at 3000 - 128 =
  // 2872.
  const std::vector<Case> cases = {
      {"sync-safe size 257 and ID3v1",
       mp3_file(id3v2_header(0, 0, 2, 1), 1000, true),
       {P{0, std::nullopt, "ID3v2 tag", "tag", 0, 267}, P{1, 0u, "ID3v2 header", "header", 0, 10},
        P{2, std::nullopt, "audio frames", "data", 267, 872}, P{3, std::nullopt, "ID3v1 tag", "tag", 872, 1000}}},
      {"high bits of size bytes are not counted",
       mp3_file(id3v2_header(0x80, 0x80, 0x82, 0x81), 1000, false),
       {P{0, std::nullopt, "ID3v2 tag", "tag", 0, 267}, P{1, 0u, "ID3v2 header", "header", 0, 10},
        P{2, std::nullopt, "audio frames", "data", 267, 1000}}},
      {"largest sync-safe size", mp3_file(id3v2_header(0x7F, 0x7F, 0x7F, 0x7F), 300, false),
       {P{0, std::nullopt, "ID3v2 tag", "tag", 0, 300}, P{1, 0u, "ID3v2 header", "header", 0, 10},
        P{2, std::nullopt, "audio frames", "data", 300, 300}}},
      {"no tags", mp3_file("", 500, false), {P{0, std::nullopt, "audio frames", "data", 0, 500}}},
      {"tag past the end", mp3_file(id3v2_header(0, 0, 0x26, 0x7E), 3000, false),
       {P{0, std::nullopt, "ID3v2 tag", "tag", 0, 3000}, P{1, 0u, "ID3v2 header", "header", 0, 10},
        P{2, std::nullopt, "audio frames", "data", 3000, 3000}}},
      {"tag past the end and ID3v1", mp3_file(id3v2_header(0, 0, 0x26, 0x7E), 3000, true),
       {P{0, std::nullopt, "ID3v2 tag", "tag", 0, 3000}, P{1, 0u, "ID3v2 header", "header", 0, 10},
        P{2, std::nullopt, "audio frames", "data", 2872, 2872}, P{3, std::nullopt, "ID3v1 tag", "tag", 2872, 3000}}},
      {"exactly 128 bytes with ID3v1", mp3_file("", 128, true),
       {P{0, std::nullopt, "audio frames", "data", 0, 0}, P{1, std::nullopt, "ID3v1 tag", "tag", 0, 128}}},
      {"under 128 bytes has no ID3v1", "TAG" + std::string(97, 'x'), {P{0, std::nullopt, "audio frames", "data", 0, 100}}},
      {"ID3 header cut short", std::string("ID3\x04\x00\x00\x00\x00\x02", 9),
       {P{0, std::nullopt, "audio frames", "data", 0, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(c.bytes);
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    EXPECT_EQ(w.s.parts, c.parts);
    EXPECT_TRUE(w.s.fields.empty());
  }
}

TEST(Mp3Structure, RealFileWithTags) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("mp3_real");
  std::string path = folder.file("x.mp3");
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=frequency=50:duration=1 -c:a libmp3lame -metadata title=Hum "
                         "-write_id3v1 1 '" + path + "'"));
  auto entry = build_file_entry(folder.path(), path);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->format, "mp3");
  Structure s = walk_structure(path, *entry);
  expect_sound_structure(s, entry->size);
  EXPECT_FALSE(s.note);
  EXPECT_EQ(labels_of(s), (std::vector<std::string>{"ID3v2 tag", "ID3v2 header", "audio frames", "ID3v1 tag"}));
  // The encoder chooses the tag's length, so the test checks only that the frames start where the
  // tag ends.
  EXPECT_EQ(s.parts[2].start, s.parts[0].end);
  EXPECT_EQ(s.parts[3].end, entry->size);
  EXPECT_TRUE(s.fields.empty());
}

}  // namespace
}  // namespace orv::studio
