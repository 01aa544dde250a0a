/*
 * Checks how matroska_structure turns Matroska and WebM bytes into parts and fields. Synthetic
 * cases nest ebml builders into a Segment, and walk sends the bytes through a real file, verifies
 * the general shape of the result and returns it for closer checks. They cover duration scaling,
 * leaf values, damaged headers and the Cluster limits. The last test encodes real files with
 * FFmpeg and compares the fields with what ffprobe reports.
 */
#include "studio/structure/matroska.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_bytes.hpp"
#include "studio/structure/media_tools.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::ScratchFolder;

// IDs are written with their length marker bits, as they stand in a file, so ebml_id can emit them
// unchanged. The leading bits give the size: 0xAE takes one byte, 0x4489 two and 0x1549A966 four.
constexpr uint64_t kSegment = 0x18538067, kInfo = 0x1549A966, kTracks = 0x1654AE6B, kCluster = 0x1F43B675,
                   kCues = 0x1C53BB6B, kTimestampScale = 0x2AD7B1, kDuration = 0x4489, kDateUtc = 0x4461,
                   kTrackEntry = 0xAE, kCodecId = 0x86, kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA,
                   kTitle = 0x7BA9, kWritingApp = 0x5741, kTags = 0x1254C367;

// Going through this wrapper gives each synthetic case the structure check as well, damaged input
// included. The size passed on is that of the bytes built, which bounds the start of each part and
// range.
Walked walk(std::string_view bytes) {
  Walked w = walk_bytes("webm", bytes, matroska_structure);
  expect_sound_structure(w.s, bytes.size());
  return w;
}

// Puts the EBML header in front, so the header is part 0 and the Segment part 1 in the walked
// result. The header's own child gets no part.
std::string segment(std::string_view body) { return ebml_header() + ebml(kSegment, body); }

TEST(MatroskaStructure, DurationScaledByTimestampScale) {
  struct Case {
    const char* name;
    std::string info;
    std::optional<double> seconds;
  };
  // Seconds are duration times scale divided by 1e9, since the scale is in nanoseconds per tick:
  // 5000 × 500000 / 1e9 = 2.5. A missing scale counts as 1000000. A scale placed after the
  // duration still applies, so the value cannot be settled when the Duration element is met. A
  // duration of two bytes is no float size and gives no field.
  const std::vector<Case> cases = {
      {"8-byte float, 1 ms ticks", ebml_uint(kTimestampScale, 1000000, 3) + ebml_f64(kDuration, 5000.0), 5.0},
      {"8-byte float, 0.5 ms ticks", ebml_uint(kTimestampScale, 500000, 3) + ebml_f64(kDuration, 5000.0), 2.5},
      {"4-byte float", ebml_uint(kTimestampScale, 1000000, 4) + ebml_f32(kDuration, 1500.0f), 1.5},
      {"no timestamp scale", ebml_f64(kDuration, 2500.0), 2.5},
      {"scale after duration", ebml_f64(kDuration, 2500.0) + ebml_uint(kTimestampScale, 2000000, 3), 5.0},
      {"2-byte duration is not read", ebml_uint(kDuration, 1000, 2), std::nullopt},
      {"8-byte scale", ebml_uint(kTimestampScale, 2000000, 8) + ebml_f64(kDuration, 1000.0), 2.0},
      {"no duration", ebml_uint(kTimestampScale, 1000000, 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(segment(ebml(kInfo, c.info)));
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    const auto* d = w.s.find_field("mkv.duration_s");
    ASSERT_EQ(d != nullptr, c.seconds.has_value());
    if (d) {
      EXPECT_DOUBLE_EQ(d->value, *c.seconds);
      // The duration depends on two elements, so the field names no part, though its range still
      // points at the Duration data.
      EXPECT_FALSE(d->part);
      // The Duration element's data bytes.
      const StructurePart* part = nullptr;
      for (const auto& p : w.s.parts)
        if (p.label == "Duration") part = &p;
      ASSERT_TRUE(part);
      EXPECT_EQ(d->ranges, (std::vector<FieldRange>{{part->start + 10, part->end}}));  // 2-byte ID, 8-byte size
    }
  }
}

TEST(MatroskaStructure, ScaleOfNineBytesKeepsTheDefault) {
  // A 9-byte TimestampScale is no integer this walker reads.
  std::string info = ebml(kTimestampScale, std::string(8, '\0') + "\x01") + ebml_f64(kDuration, 3000.0);
  Walked w = walk(segment(ebml(kInfo, info)));
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(w.s.find_field("mkv.duration_s")->value, 3.0);
}

TEST(MatroskaStructure, LeafFields) {
  std::string video = ebml(kVideo, ebml_uint(kPixelWidth, 1920, 2) + ebml_uint(kPixelHeight, 1080, 2));
  std::string track = ebml(kTrackEntry, ebml(kCodecId, "V_VP9") + video);
  // A date of 0 means the start of 2001 in UTC, the Matroska epoch, which is 978307200 in Unix
  // seconds. The title carries a zero byte to show that text is kept as stored.
  std::string info = ebml_uint(kDateUtc, 0, 8) + ebml(kTitle, std::string("Walk\0", 5)) + ebml(kWritingApp, "w");
  std::string bytes = segment(ebml(kInfo, info) + ebml(kTracks, track + ebml(kTrackEntry, ebml(kCodecId, "A_OPUS"))));
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();

  std::vector<std::string> got;
  for (const auto& f : w.s.fields) got.push_back(f.name + "=" + (f.text ? *f.text : core::shortest_positional(f.value)));
  // Fields come in file order, and the second track repeats mkv.codec instead of replacing the
  // first. The length 15 is needed to keep the zero byte at the end of the title.
  EXPECT_EQ(got, (std::vector<std::string>{"mkv.date_utc=978307200", std::string("mkv.title=Walk\0", 15),
                                           "mkv.writing_app=w", "mkv.codec=V_VP9", "mkv.pixel_width=1920",
                                           "mkv.pixel_height=1080", "mkv.codec=A_OPUS"}));
  // Each field cites its element's data: the bytes after the ID and the 8-byte size.
  for (const auto& f : w.s.fields) {
    ASSERT_TRUE(f.part) << f.name;
    const auto& p = *w.s.part(*f.part);
    ASSERT_EQ(f.ranges.size(), 1u);
    EXPECT_EQ(f.ranges[0].end, p.end) << f.name;
    // The three labels named here have one-byte IDs, so their data starts 9 bytes into the part.
    // The date, title and writing app have two-byte IDs and start at 10.
    EXPECT_EQ(f.ranges[0].start, p.start + ebml_id(p.label == "CodecID" || p.label == "PixelWidth" ||
                                                           p.label == "PixelHeight" ? 0x86 : 0x4461).size() + 8)
        << f.name;
  }
  const auto* width = w.s.find_field("mkv.pixel_width");
  const auto& width_part = *w.s.part(*width->part);
  EXPECT_EQ(width_part.label, "PixelWidth");
  EXPECT_EQ(w.s.part(*width_part.parent)->label, "Video");
}

TEST(MatroskaStructure, IntegerFieldsOverEightBytesAreRefused) {
  // Nine bytes do not fit a 64-bit integer, so the width is left out even though its value would
  // be just 7. The refusal costs only that field: the height after it is still read.
  std::string video = ebml(kVideo, ebml(kPixelWidth, std::string(8, '\0') + "\x07") + ebml(kPixelHeight, ""));
  Walked w = walk(segment(ebml(kTracks, ebml(kTrackEntry, video))));
  ASSERT_TRUE(w.result.ok());
  EXPECT_FALSE(w.s.find_field("mkv.pixel_width"));
  ASSERT_TRUE(w.s.find_field("mkv.pixel_height"));
  EXPECT_EQ(w.s.find_field("mkv.pixel_height")->value, 0);  // empty data reads as 0
}

TEST(MatroskaStructure, LabelsAndSizes) {
  // An unknown-size Segment runs to the end of the file and is walked.
  std::string body = ebml(kInfo, ebml_f64(kDuration, 1000.0)) + ebml(0xA3, "xy") + ebml(0x4DBB, "");
  std::string bytes = ebml_header() + ebml_id(kSegment) + ebml_unknown_size() + body;
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok());
  // Elements without a known name still get a part, labelled with their ID in hex.
  EXPECT_EQ(labels_of(w.s), (std::vector<std::string>{"EBML header", "Segment", "Info", "Duration", "element 0xA3",
                                                      "element 0x4DBB"}));
  EXPECT_EQ(w.s.parts[1].end, bytes.size());
  EXPECT_EQ(w.s.find_field("mkv.duration_s")->value, 1.0);

  // One-byte sizes, and data that claims more than its parent holds is cut.
  std::string cut = ebml_header() + ebml_id(kSegment) + ebml_size(6, 1) + ebml_id(kInfo) + ebml_size(100, 1) + "z";
  Walked c = walk(cut);
  ASSERT_TRUE(c.result.ok());
  ASSERT_EQ(c.s.parts.size(), 3u);
  EXPECT_EQ(c.s.parts[2].label, "Info");
  EXPECT_EQ(c.s.parts[2].end, c.s.parts[1].end);
}

TEST(MatroskaStructure, MalformedHeadersEndTheLevelQuietly) {
  struct Case {
    const char* name;
    std::string after;  // bytes inside the Segment after one Void element
  };
  // An ID or size tells its length by the position of the first set bit, so a first byte of zero
  // fits no valid length. 0x1A announces four ID bytes where three are left, and 0x40 announces
  // two size bytes where one is left.
  const std::vector<Case> cases = {
      {"zero byte where an element starts", std::string("\0\x81\x00", 3)},
      {"size with a zero first byte", std::string("\xEC\x00\x81", 3)},
      {"ID without a size", std::string("\x1A\x45\xDF", 3)},
      {"size cut short", std::string("\xEC\x40", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = ebml(0xEC, "") + c.after;
    // The Cues bytes come right after the Segment, so a header read that ignored the Segment's end
    // would find more bytes there and could produce a false element.
    Walked w = walk(segment(body) + ebml(kCues, ""));
    ASSERT_TRUE(w.result.ok());
    EXPECT_FALSE(w.s.note);
    // The Segment's level ends; the top level goes on after the Segment.
    EXPECT_EQ(labels_of(w.s), (std::vector<std::string>{"EBML header", "Segment", "Void", "Cues"}));
  }
}

TEST(MatroskaStructure, ClusterPartsAreBounded) {
  std::string body;
  // Each empty Cluster is five bytes, four of ID and one of size. The last of the 2001 gets no
  // part and sets truncated, yet the walk steps over it and still reaches Cues.
  for (int i = 0; i < 2001; ++i) body += ebml_id(kCluster) + ebml_size(0, 1);
  Walked w = walk(segment(body + ebml(kCues, "")));
  ASSERT_TRUE(w.result.ok());
  EXPECT_TRUE(w.s.truncated);
  size_t clusters = 0;
  for (const auto& p : w.s.parts) clusters += p.label == "Cluster";
  EXPECT_EQ(clusters, 2000u);
  EXPECT_EQ(w.s.parts.back().label, "Cues");
}

TEST(MatroskaStructure, SkippedClustersAreBounded) {
  // After the 2000th Cluster at most a million are skipped; then the level ends.
  const uint64_t count = kMatroskaClusterParts + kMatroskaClustersSkipped + 1;
  std::string one = ebml_id(kCluster) + ebml_size(0, 1);
  std::string body;
  body.reserve(count * one.size() + 16);
  for (uint64_t i = 0; i < count; ++i) body += one;
  Walked w = walk(segment(body + ebml(kCues, "")) + ebml(kTags, ""));
  ASSERT_TRUE(w.result.ok());
  EXPECT_TRUE(w.s.truncated);
  auto labels = labels_of(w.s);
  // The sum is the EBML header and Segment, the Clusters that were kept, and Tags. Cues lies
  // inside the Segment behind the limit, so it is missing.
  EXPECT_EQ(labels.size(), 2u + kMatroskaClusterParts + 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Cues"), 0);
  EXPECT_EQ(labels.back(), "Tags");  // the top level goes on
}

TEST(MatroskaStructure, RealFilesAgreeWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("mkv_real");
  // Matroska codec ids against ffprobe's codec names.
  const std::map<std::string, std::string> codec_names = {
      {"V_MPEG4/ISO/AVC", "h264"}, {"A_FLAC", "flac"}, {"V_VP8", "vp8"}, {"A_VORBIS", "vorbis"}};
  struct Case {
    const char* name;
    const char* args;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"x.mkv", "-f lavfi -i testsrc=duration=1:size=64x48 -f lavfi -i sine=frequency=50:duration=1 -c:v libx264 -c:a flac",
       "mkv"},
      {"x.webm",
       "-f lavfi -i testsrc=duration=1:size=64x48 -f lavfi -i sine=frequency=50:duration=1 -c:v libvpx -c:a libvorbis",
       "webm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_and_walk(folder, c.name, c.args, c.format);
    ASSERT_TRUE(made);
    const std::string& path = made->path;
    const Structure& s = made->s;

    auto probe = ffprobe(path);
    ASSERT_TRUE(s.find_field("mkv.duration_s"));
    EXPECT_NEAR(s.find_field("mkv.duration_s")->value, probe_number(probe["format"], "duration"), 0.001);
    std::vector<std::string> codecs, probed;
    for (const auto& f : s.fields)
      if (f.name == "mkv.codec") {
        auto named = codec_names.find(f.text.value_or(""));
        // An unmapped ID is kept with a "?" in front, so the comparison fails and shows which ID
        // has no entry.
        codecs.push_back(named == codec_names.end() ? "?" + f.text.value_or("") : named->second);
      }
    for (const auto& st : probe["streams"]) probed.push_back(st.value("codec_name", ""));
    // Compares order as well as content: codec fields follow the track entries in the file, and
    // ffprobe lists its streams by index.
    EXPECT_EQ(codecs, probed);
    auto video = probe_stream(probe, "video");
    ASSERT_TRUE(s.find_field("mkv.pixel_width") && s.find_field("mkv.pixel_height"));
    EXPECT_EQ(s.find_field("mkv.pixel_width")->value, probe_number(video, "width"));
    EXPECT_EQ(s.find_field("mkv.pixel_height")->value, probe_number(video, "height"));
  }
}

}  // namespace
}  // namespace orv::studio
