/*
 * Assembles FLAC streams as byte strings, runs flac_structure over them through walk(), and
 * compares the parts, the STREAMINFO fields and the byte ranges cited for them. walk() also puts
 * each result through expect_sound_structure, so the general checks run in the same step. The last
 * test instead encodes a file with ffmpeg, goes through build_file_entry and walk_structure, and
 * takes its expected values from ffprobe.
 */
#include "studio/structure/flac.hpp"

#include <gtest/gtest.h>

#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_bytes.hpp"
#include "studio/structure/media_tools.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::ScratchFolder;

Walked walk(std::string_view bytes) {
  Walked w = walk_bytes("flac", bytes, flac_structure);
  expect_sound_structure(w.s, bytes.size());
  return w;
}

TEST(FlacStructure, StreamInfoFields) {
  struct Case {
    const char* name;
    uint32_t rate, channels;
    uint64_t samples;
    std::optional<double> duration;
  };
  // The 36-bit case sets the top bit of the sample count: with only the low 32 bits read, 96000
  // samples would remain and the duration would be 1 s instead of about 357915 s. Without samples
  // or with rate 0 there is no duration to give, so the field is left out.
  const std::vector<Case> cases = {
      {"one second of stereo", 44100, 2, 44100, 1.0},
      {"36-bit sample count", 96000, 8, (uint64_t{1} << 35) + 96000, ((uint64_t{1} << 35) + 96000) / 96000.0},
      {"largest rate, mono", 655350, 1, 655350 * 2, 2.0},
      {"no samples", 48000, 6, 0, std::nullopt},
      {"rate 0", 0, 2, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "fLaC" + flac_block(0, true, flac_stream_info(c.rate, c.channels, c.samples)) + "frames";
    Walked w = walk(bytes);
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    EXPECT_EQ(w.s.parts, (std::vector<StructurePart>{{0, std::nullopt, "\"fLaC\"", "header", 0, 4},
                                                     {1, std::nullopt, "STREAMINFO", "block", 4, 42},
                                                     {2, std::nullopt, "audio frames", "data", 42, 48}}));
    // The payload starts at byte 8. The rate takes 20 bits from byte 18 on and the channel count
    // the next 3, so both ranges include byte 20. The duration cites the rate and the sample count
    // together.
    std::vector<StructureField> fields = {
        {"flac.sample_rate", double(c.rate), std::nullopt, {{18, 21}}, 1u},
        {"flac.channels", double(c.channels), std::nullopt, {{20, 21}}, 1u},
    };
    if (c.duration) fields.push_back({"flac.duration_s", *c.duration, std::nullopt, {{18, 26}}, 1u});
    EXPECT_EQ(w.s.fields, fields);
  }
}

TEST(FlacStructure, BlocksAndTheirEnds) {
  std::string info = flac_block(0, false, flac_stream_info(44100, 2, 44100));
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> labels;
    std::optional<std::string> error;
  };
  // info has no last flag, so the walk goes on after it. The block carrying the flag ends the
  // metadata, and what remains becomes audio frames; where nothing remains there is no such part.
  // Too few bytes for a block header are an error, while a payload cut short is not.
  const std::vector<Case> cases = {
      {"last flag on a PICTURE", "fLaC" + info + flac_block(4, false, "vorbis") + flac_block(6, true, "pic") + "aa",
       {"\"fLaC\"", "STREAMINFO", "VORBIS_COMMENT", "PICTURE", "audio frames"}, std::nullopt},
      {"unknown block type", "fLaC" + info + flac_block(9, true, "x") + "aa",
       {"\"fLaC\"", "STREAMINFO", "metadata block", "audio frames"}, std::nullopt},
      {"cut block header", "fLaC" + info + flac_block(1, false, "pad") + "\x81\x00",
       {"\"fLaC\"", "STREAMINFO", "PADDING"}, "metadata block header past the end"},
      {"last block reaching the end", "fLaC" + info + flac_block(1, true, "pad"), {"\"fLaC\"", "STREAMINFO", "PADDING"},
       std::nullopt},
      {"block past the end", "fLaC" + info + flac_block(1, false, "pad").substr(0, 6),
       {"\"fLaC\"", "STREAMINFO", "PADDING"}, std::nullopt},
      {"short STREAMINFO", "fLaC" + flac_block(0, true, std::string(17, '\0')) + "aa",
       {"\"fLaC\"", "STREAMINFO", "audio frames"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(c.bytes);
    EXPECT_EQ(labels_of(w.s), c.labels);
    EXPECT_EQ(w.result.ok(), !c.error);
    if (c.error && !w.result.ok()) {
      EXPECT_EQ(w.result.error(), *c.error);
    }
  }
  // A block part runs to its declared end, even past the file.
  Walked past = walk("fLaC" + info + flac_block(1, false, std::string(100, '\0')).substr(0, 10));
  // The file itself stops at byte 52, after 6 of the 100 payload bytes.
  EXPECT_EQ(past.s.parts.back().end, 42u + 4 + 100);
  // STREAMINFO fields stay when a later header is cut.
  Walked cut = walk("fLaC" + info + "\x01");
  EXPECT_FALSE(cut.result.ok());
  EXPECT_TRUE(cut.s.find_field("flac.duration_s"));
}

TEST(FlacStructure, PartLimitEndsTheBlocks) {
  std::string bytes = "fLaC";
  for (int i = 0; i < 20005; ++i) bytes += flac_block(1, false, "");
  bytes += flac_block(1, true, "") + "frames";
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  EXPECT_TRUE(w.s.truncated);
  EXPECT_EQ(w.s.parts.size(), kStructurePartLimit);
  // The frames behind the last block get no part either, since the list is already full; reaching
  // the limit sets truncated and is not an error.
  EXPECT_EQ(w.s.parts.back().label, "PADDING");
}

TEST(FlacStructure, RealFileAgreesWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("flac_real");
  std::string path = folder.file("x.flac");
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=frequency=50:sample_rate=48000:duration=1.25 -ac 2 -c:a flac "
                         "-metadata comment=hum '" + path + "'"));
  auto entry = build_file_entry(folder.path(), path);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->format, "flac");
  Structure s = walk_structure(path, *entry);
  expect_sound_structure(s, entry->size);
  EXPECT_FALSE(s.note);
  auto labels = labels_of(s);
  EXPECT_EQ(labels.front(), "\"fLaC\"");
  EXPECT_EQ(labels[1], "STREAMINFO");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "VORBIS_COMMENT"), labels.end());
  EXPECT_EQ(labels.back(), "audio frames");
  EXPECT_EQ(s.parts.back().end, entry->size);

  auto probe = ffprobe(path);
  auto audio = probe_stream(probe, "audio");
  ASSERT_TRUE(s.find_field("flac.duration_s"));
  EXPECT_EQ(s.find_field("flac.sample_rate")->value, probe_number(audio, "sample_rate"));
  EXPECT_EQ(s.find_field("flac.channels")->value, probe_number(audio, "channels"));
  // Allows a difference of one sample at 48000 Hz.
  EXPECT_NEAR(s.find_field("flac.duration_s")->value, probe_number(probe["format"], "duration"), 1.0 / 48000);
}

}  // namespace
}  // namespace orv::studio
