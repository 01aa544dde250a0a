/*
 * Checks the RIFF walker on WAVE and AVI data: its parts, its wav.* fields and the time map that
 * ties sample positions to bytes. Most tests build the bytes in memory and go through walk(),
 * which also checks that the structure is sound. They cover padding, cut files, zero sizes,
 * nesting and the bound on chunks per level. The last two run ffmpeg output through the full entry
 * and walk path, compare the WAVE values with ffprobe, and skip when the tools are missing.
 */
#include "studio/structure/riff.hpp"

#include <gtest/gtest.h>

#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_bytes.hpp"
#include "studio/structure/media_tools.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::ScratchFolder;

// Soundness is checked for every walk, including those expected to fail.
Walked walk(std::string_view bytes) {
  Walked w = walk_bytes("wav", bytes, riff_structure);
  expect_sound_structure(w.s, bytes.size());
  return w;
}

TEST(RiffStructure, FortyFourBytePcmWave) {
  std::string bytes = wave_file(wave_fmt_body(1, 2, 44100, 16), "");
  // The offsets below depend on this size: 12 bytes of RIFF header, 8 + 16 for the format chunk
  // and 8 for an empty data chunk.
  ASSERT_EQ(bytes.size(), 44u);
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  EXPECT_FALSE(w.s.note);
  EXPECT_FALSE(w.s.truncated);

  const std::vector<StructurePart> parts = {
      {0, std::nullopt, "RIFF WAVE", "chunk", 0, 44},
      {1, 0u, "RIFF header", "header", 0, 12},
      {2, 0u, "fmt", "chunk", 12, 36},
      {3, 2u, "format tag", "field", 20, 22},
      {4, 2u, "channels", "field", 22, 24},
      {5, 2u, "sample rate", "field", 24, 28},
      {6, 2u, "byte rate", "field", 28, 32},
      {7, 2u, "block align", "field", 32, 34},
      {8, 2u, "bits per sample", "field", 34, 36},
      {9, 0u, "data", "chunk", 36, 44},
  };
  EXPECT_EQ(w.s.parts, parts);
  // wav.data holds the size the data chunk states, so its range is the 4 size bytes at 40 and not
  // the samples.
  const std::vector<StructureField> fields = {
      {"wav.channels", 2, std::nullopt, {{22, 24}}, 2u},
      {"wav.sample_rate", 44100, std::nullopt, {{24, 28}}, 2u},
      {"wav.bits_per_sample", 16, std::nullopt, {{34, 36}}, 2u},
      {"wav.data", 0, std::nullopt, {{40, 44}}, 9u},
  };
  EXPECT_EQ(w.s.fields, fields);
  ASSERT_TRUE(w.s.time_map);
  // The map holds the start and end of the samples, the rate and the block align. Two channels of
  // 16 bits make 4 bytes per frame, and with no samples the start and end are both 44.
  EXPECT_EQ(*w.s.time_map, (TimeMap{44, 44, 44100, 4}));
}

// Only formats whose block align is a sample frame get a time map.
TEST(RiffStructure, TimeMapByFormatTag) {
  struct Case {
    const char* name;
    std::string fmt_body;
    bool time_map;
  };
  // WAVE_FORMAT_EXTENSIBLE: 22 more bytes (valid bits, channel mask, sub-format GUID).
  std::string extensible = wave_fmt_body(0xFFFE, 2, 48000, 24) + le16(22) + le16(24) + le32(3) +
                           le16(1) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  // The ADPCM and MP3 cases have a usable rate and block align, so only the format tag can rule
  // them out: an ADPCM block of 256 bytes holds 505 samples, not one. The last two are PCM with a
  // zero that would make the time arithmetic divide by zero.
  const std::vector<Case> cases = {
      {"pcm", wave_fmt_body(1, 1, 8000, 16), true},
      {"float", wave_fmt_body(3, 2, 48000, 32), true},
      {"a-law", wave_fmt_body(6, 1, 8000, 8), true},
      {"mu-law", wave_fmt_body(7, 1, 8000, 8), true},
      {"extensible", extensible, true},
      {"ima adpcm", wave_fmt_body(0x11, 1, 8000, 4, 256) + le16(2) + le16(505), false},
      {"mp3 in wave", wave_fmt_body(0x55, 2, 44100, 0, 1), false},
      {"pcm with block align 0", le16(1) + le16(2) + le32(44100) + le32(0) + le16(0) + le16(16), false},
      {"pcm with rate 0", le16(1) + le16(2) + le32(0) + le32(0) + le16(4) + le16(16), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = wave_file(c.fmt_body, std::string(1024, '\0'));
    Walked w = walk(bytes);
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    // The fields are there either way.
    ASSERT_TRUE(w.s.find_field("wav.sample_rate"));
    ASSERT_TRUE(w.s.find_field("wav.data"));
    EXPECT_EQ(w.s.find_field("wav.data")->value, 1024);
    EXPECT_EQ(w.s.time_map.has_value(), c.time_map);
    if (w.s.time_map) {
      // 12 for the RIFF header, 8 for the format chunk's header, its body with padding, and 8 for
      // the data header: 44 for a 16-byte body, 68 for the 40 bytes of the extensible one. The
      // bodies here are all even, so the padding term adds nothing.
      uint64_t data_start = 12 + 8 + c.fmt_body.size() + (c.fmt_body.size() % 2) + 8;
      EXPECT_EQ(w.s.time_map->data_start, data_start);
      EXPECT_EQ(w.s.time_map->data_end, data_start + 1024);
    }
  }
}

TEST(RiffStructure, OddChunkIsPadded) {
  // The format chunk comes second here, so its fields must be found by chunk name and not by a
  // fixed offset.
  std::string bytes = riff_file("WAVE", riff_chunk("abc ", "xyz") + riff_chunk("fmt ", wave_fmt_body(1, 1, 8000, 8)));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  ASSERT_GE(w.s.parts.size(), 4u);
  // The part ends with its 3 data bytes, at 12 + 8 + 3 = 23, and leaves out the pad byte. The next
  // chunk starts at 24; without the skip its name would be read one byte too early. The trailing
  // space of the name is dropped from the label.
  EXPECT_EQ(w.s.parts[2], (StructurePart{2, 0u, "abc", "chunk", 12, 23}));
  EXPECT_EQ(w.s.parts[3].label, "fmt");
  EXPECT_EQ(w.s.parts[3].start, 24u);
  EXPECT_EQ(w.s.find_field("wav.sample_rate")->value, 8000);
}

TEST(RiffStructure, CutFileKeepsTimeMapAndSaysSo) {
  std::string whole = wave_file(wave_fmt_body(1, 2, 48000, 16), std::string(4000, '\0'));
  // 44 header bytes and 1000 of the 4000 sample bytes remain.
  std::string bytes = whole.substr(0, 1044);
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  // The RIFF size field leaves out its own 8 leading bytes, so the 4036 stored there is reported
  // as 4044 to compare with the file size.
  EXPECT_EQ(w.s.note, "the RIFF header declares 4044 bytes; the file has 1044");
  EXPECT_EQ(w.s.parts[0].end, 1044u);
  EXPECT_EQ(w.s.parts.back(), (StructurePart{9, 0u, "data", "chunk", 36, 1044}));
  // The field keeps the stated size, while the part and the time map end where the file does. The
  // map then covers 1000 / 4 = 250 frames.
  EXPECT_EQ(w.s.find_field("wav.data")->value, 4000);
  ASSERT_TRUE(w.s.time_map);
  EXPECT_EQ(*w.s.time_map, (TimeMap{44, 1044, 48000, 4}));
}

// A data size of 0 with samples after it is a streaming writer's placeholder: the chunk runs
// to the end, as the decoder reads it, and the walk ends there.
TEST(RiffStructure, ZeroSizedDataFollowedBySamplesRunsToTheEnd) {
  std::string bytes = riff_file("WAVE", riff_chunk("fmt ", wave_fmt_body(1, 1, 8000, 16)) + "data" +
                                            std::string(4, '\0') + std::string(1000, '\x05'));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(w.s.parts.back(), (StructurePart{9, 0u, "data", "chunk", 36, 1044}));
  // The field still shows the 0 that is stored; only the part and the time map are stretched. In
  // the 44-byte file above, the same 0 with nothing after it stays an empty chunk.
  EXPECT_EQ(w.s.find_field("wav.data")->value, 0);
  ASSERT_TRUE(w.s.time_map);
  EXPECT_EQ(*w.s.time_map, (TimeMap{44, 1044, 8000, 2}));
}

TEST(RiffStructure, ShortFormatChunkHasNoFields) {
  // 14 bytes stop just before bits per sample. The chunk is then listed without any field parts,
  // though the earlier values are complete, and without them there is no time map. The data chunk
  // is still read.
  std::string bytes = riff_file("WAVE", riff_chunk("fmt ", wave_fmt_body(1, 1, 8000, 8).substr(0, 14)) +
                                            riff_chunk("data", "abcd"));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(labels_of(w.s), (std::vector<std::string>{"RIFF WAVE", "RIFF header", "fmt", "data"}));
  ASSERT_EQ(w.s.fields.size(), 1u);
  EXPECT_EQ(w.s.fields[0].name, "wav.data");
  EXPECT_FALSE(w.s.time_map);
}

TEST(RiffStructure, ChunkCountPerLevelIsBounded) {
  std::string body;
  // One chunk more than a level may hold.
  for (int i = 0; i < 2001; ++i) body += riff_chunk("JUNK", "");
  Walked w = walk(riff_file("WAVE", body + riff_chunk("data", "")));
  ASSERT_TRUE(w.result.ok());
  EXPECT_TRUE(w.s.truncated);
  // The RIFF part and its header come on top of the 2000 chunks. The bound is separate from the
  // limit on all parts, and reaching it sets truncated without making the walk fail.
  EXPECT_EQ(w.s.parts.size(), 2u + 2000u);
  EXPECT_EQ(w.s.parts.back().label, "JUNK");
  // The data chunk lies after the cut, so its field is never made.
  EXPECT_FALSE(w.s.find_field("wav.data"));
}

TEST(RiffStructure, ListsNestFourDeep) {
  // The fifth list is the first one that is not opened: it shows as plain "LIST", without its
  // type, and the "abcd" chunk inside it does not appear.
  std::string deepest = riff_list("five", riff_chunk("abcd", "12"));
  std::string bytes =
      riff_file("WAVE", riff_list("one ", riff_list("two ", riff_list("thre", riff_list("four", deepest)))));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(labels_of(w.s), (std::vector<std::string>{"RIFF WAVE", "RIFF header", "LIST one", "LIST two",
                                                      "LIST thre", "LIST four", "LIST"}));
  // Parts come in walk order, so each nested list has the part just before it as its parent.
  for (uint32_t i = 3; i < 7; ++i) EXPECT_EQ(w.s.parts[i].parent, i - 1);
}

TEST(RiffStructure, ChunkPastItsListIsCut) {
  // A chunk inside the list states 100 bytes; the list holds 10.
  std::string list_body = "hdrl" + std::string("strh") + le32(100) + "xy";
  std::string bytes = riff_file("AVI ", riff_chunk("LIST", list_body) + riff_chunk("idx1", "abcd"));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  // idx1 is found because the outer level moves on by the list's own size; trusting the 100 stated
  // inside would jump past it.
  EXPECT_EQ(labels_of(w.s), (std::vector<std::string>{"RIFF AVI", "RIFF header", "LIST hdrl", "strh", "idx1"}));
  EXPECT_EQ(w.s.parts[3].start, 24u);
  // The list starts at 12 and its type ends at 24. The inner chunk's 8 header bytes and 2 data
  // bytes bring both ends to 34.
  EXPECT_EQ(w.s.parts[3].end, w.s.parts[2].end);
}

TEST(RiffStructure, Failures) {
  // One byte short of the 12-byte header. This is an error with no parts at all, unlike the cut
  // further in, which keeps what was read.
  Walked w = walk(std::string("RIFF\x04\x00\x00\x00WAV", 11));
  ASSERT_FALSE(w.result.ok());
  EXPECT_EQ(w.result.error(), "shorter than a RIFF header");
  EXPECT_TRUE(w.s.parts.empty());

  // A header cut inside a chunk header ends the level quietly.
  Walked cut = walk(riff_file("WAVE", riff_chunk("fmt ", wave_fmt_body(1, 1, 8000, 8)) + "dat"));
  EXPECT_TRUE(cut.result.ok());
  EXPECT_EQ(cut.s.parts.back().label, "bits per sample");
}

// Real files: the walk gives no note, and the fields agree with ffprobe.
TEST(RiffStructure, RealFilesAgreeWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("riff_real");
  struct Case {
    const char* name;
    const char* args;
    bool time_map;
  };
  const std::vector<Case> cases = {
      {"s16.wav", "-f lavfi -i sine=frequency=50:duration=1 -ac 2 -c:a pcm_s16le", true},
      {"s24.wav", "-f lavfi -i sine=frequency=50:sample_rate=48000:duration=1.5 -c:a pcm_s24le", true},
      {"f32.wav", "-f lavfi -i sine=frequency=50:duration=1 -c:a pcm_f32le", true},
      {"adpcm.wav", "-f lavfi -i sine=frequency=50:duration=1 -c:a adpcm_ima_wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_and_walk(folder, c.name, c.args, "wav");
    ASSERT_TRUE(made);
    const std::string& path = made->path;
    const Structure& s = made->s;
    EXPECT_EQ(s.parts[0].label, "RIFF WAVE");

    auto probe = ffprobe(path);
    auto audio = probe_stream(probe, "audio");
    ASSERT_TRUE(audio.is_object());
    ASSERT_TRUE(s.find_field("wav.sample_rate"));
    // probe_number gives -1 for a missing value, so a stream that lacks one fails the comparison
    // instead of passing unnoticed.
    EXPECT_EQ(s.find_field("wav.sample_rate")->value, probe_number(audio, "sample_rate"));
    EXPECT_EQ(s.find_field("wav.channels")->value, probe_number(audio, "channels"));
    EXPECT_EQ(s.time_map.has_value(), c.time_map);
    if (s.time_map) {
      EXPECT_EQ(s.find_field("wav.bits_per_sample")->value, probe_number(audio, "bits_per_sample"));
      // Bytes divided by bytes per frame give frames, and frames divided by the rate give seconds:
      // 176400 / 4 / 44100 = 1 for one second of 16-bit stereo. The tolerance is one frame.
      double seconds = double(s.time_map->data_end - s.time_map->data_start) / double(s.time_map->block_align) /
                       s.time_map->rate_hz;
      EXPECT_NEAR(seconds, probe_number(probe["format"], "duration"), 1.0 / s.time_map->rate_hz);
    }
  }
}

TEST(RiffStructure, RealAviHasListsAndNoFields) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("riff_avi");
  std::string path = folder.file("x.avi");
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i testsrc=duration=1:size=64x48 -c:v mjpeg '" + path + "'"));
  auto entry = build_file_entry(folder.path(), path);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->format, "avi");
  Structure s = walk_structure(path, *entry);
  expect_sound_structure(s, entry->size);
  EXPECT_FALSE(s.note);
  auto labels = labels_of(s);
  EXPECT_EQ(labels[0], "RIFF AVI");
  // Only the presence of the two lists is checked, since the muxer may put other chunks around
  // them.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "LIST hdrl"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "LIST movi"), labels.end());
  // The wav.* fields and the time map belong to WAVE files, so an AVI gets its parts only.
  EXPECT_TRUE(s.fields.empty());
  EXPECT_FALSE(s.time_map);
}

}  // namespace
}  // namespace orv::studio
