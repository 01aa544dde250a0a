/*
 * Composes MP4 and QuickTime boxes from byte strings, walks them with isobmff_file_structure
 * through walk(), and checks the tree of parts, the fields read from the boxes and the ranges
 * those fields cite. Part 0 is the file itself, so the expected ids and indexes count the first
 * box as 1. Malformed sizes must stop the walk with an error that names the box, while the parts
 * found before it are kept. The closing test compares files made by ffmpeg with what ffprobe says
 * about them.
 */
#include "studio/structure/isobmff.hpp"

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
  Walked w = walk_bytes("mp4", bytes, isobmff_file_structure, true);
  expect_sound_structure(w.s, bytes.size());
  return w;
}

// The length is given because the literal has NULs in it; the box is then 8 + 16 = 24 bytes, the
// offset at which a box placed after it starts.
const std::string kFtyp = box("ftyp", std::string("isom\0\0\0\0isommp41", 16));

TEST(IsoStructure, BoxesUnderTheFilePart) {
  std::string moov = box("moov", mvhd_box(0, 2082844800, 1000, 65000));
  std::string bytes = kFtyp + moov + box("mdat", "abcd");
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  const uint64_t n = bytes.size();
  const std::vector<StructurePart> parts = {
      {0, std::nullopt, "file", "file", 0, n},
      {1, 0u, "ftyp", "box", 0, 24},
      {2, 0u, "moov", "box", 24, 24 + moov.size()},
      {3, 2u, "mvhd", "box", 32, 24 + moov.size()},
      {4, 0u, "mdat", "box", n - 12, n},
  };
  EXPECT_EQ(w.s.parts, parts);
}

TEST(IsoStructure, MovieHeaderVersions) {
  // Times in the box count from an epoch 2082844800 seconds before the Unix one, so that stored
  // value becomes 0, and 3000000000 becomes 917155200. A stored 0 gives no creation time, and a
  // time scale of 0 gives no duration. Version 1 widens the times and the duration to 64 bits,
  // which moves the time scale from byte 28 to 36.
  struct Case {
    const char* name;
    std::string mvhd;
    std::optional<double> creation;
    std::vector<FieldRange> creation_at;
    std::optional<double> duration;
    std::vector<FieldRange> duration_at;
  };
  // The mvhd box starts at 8 (inside moov), its payload at 16.
  const std::vector<Case> cases = {
      {"version 0", mvhd_box(0, 2082844800, 1000, 65000), 0.0, {{20, 24}}, 65.0, {{28, 32}, {32, 36}}},
      {"version 1",
       mvhd_box(1, 2082844800ull + 1700000000ull, 90000, 90000ull * 7200),
       1700000000.0,
       {{20, 28}},
       7200.0,
       {{36, 40}, {40, 48}}},
      {"time scale 0", mvhd_box(0, 3000000000u, 0, 65000), 3000000000.0 - 2082844800.0, {{20, 24}}, std::nullopt, {}},
      {"creation time 0", mvhd_box(0, 0, 600, 300), std::nullopt, {}, 0.5, {{28, 32}, {32, 36}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(box("moov", c.mvhd));
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    const auto* creation = w.s.find_field("mp4.creation_time");
    ASSERT_EQ(creation != nullptr, c.creation.has_value());
    if (creation) {
      EXPECT_EQ(creation->value, *c.creation);
      EXPECT_EQ(creation->ranges, c.creation_at);
      EXPECT_EQ(creation->part, 2u);
    }
    const auto* duration = w.s.find_field("mp4.duration_s");
    ASSERT_EQ(duration != nullptr, c.duration.has_value());
    if (duration) {
      EXPECT_EQ(duration->value, *c.duration);
      EXPECT_EQ(duration->ranges, c.duration_at);
    }
  }
}

TEST(IsoStructure, TrackFields) {
  std::string video = box("trak", tkhd_box(1920, 1080) + box("mdia", hdlr_box("vide") +
                                                                       box("minf", box("stbl", stsd_box("avc1")))));
  std::string audio = box("trak", tkhd_box(0, 0) + box("mdia", hdlr_box("soun") +
                                                                 box("minf", box("stbl", stsd_box("mp4a")))));
  std::string bytes = box("moov", video + audio);
  Walked w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();

  std::vector<std::string> names;
  for (const auto& f : w.s.fields) names.push_back(f.name + "=" + f.text.value_or(""));
  // Fields come in box order. The audio track's 0x0 size gives no mp4.track_size, so the two
  // tracks yield five fields.
  EXPECT_EQ(names, (std::vector<std::string>{"mp4.track_size=1920x1080", "mp4.handler=vide", "mp4.codec=avc1",
                                             "mp4.handler=soun", "mp4.codec=mp4a"}));
  const auto* size = w.s.find_field("mp4.track_size");
  EXPECT_EQ(size->value, 1920);
  const auto& tkhd = *w.s.part(*size->part);
  EXPECT_EQ(tkhd.label, "tkhd");
  EXPECT_EQ(size->ranges, (std::vector<FieldRange>{{tkhd.end - 8, tkhd.end}}));

  const auto* handler = w.s.find_field("mp4.handler");
  const auto& hdlr = *w.s.part(*handler->part);
  EXPECT_EQ(handler->ranges, (std::vector<FieldRange>{{hdlr.start + 16, hdlr.start + 20}}));
  const auto* codec = w.s.find_field("mp4.codec");
  const auto& stsd = *w.s.part(*codec->part);
  EXPECT_EQ(stsd.label, "stsd");
  // The box header, version and flags, entry count and the entry's own size take 8 + 4 + 4 + 4 =
  // 20 bytes before the entry's type.
  EXPECT_EQ(codec->ranges, (std::vector<FieldRange>{{stsd.start + 20, stsd.start + 24}}));
}

// A QuickTime meta box has no version and flags; an ISO one does.
TEST(IsoStructure, QuickTimeAndIsoMeta) {
  std::string items = box("ilst", box("\xA9nam", data_box(1, "Title")));
  std::string quicktime = box("meta", hdlr_box("mdta") + items);
  // The iso variant has four more bytes before hdlr. A walker that did not tell the two apart
  // would read one of them four bytes off, so both must yield the same parts and text.
  std::string iso = full_box("meta", 0, hdlr_box("mdir") + items);
  for (const auto& [name, meta] : {std::pair{"quicktime", quicktime}, std::pair{"iso", iso}}) {
    SCOPED_TRACE(name);
    Walked w = walk(box("moov", box("udta", meta)));
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    EXPECT_EQ(labels_of(w.s),
              (std::vector<std::string>{"file", "moov", "udta", "meta", "hdlr", "ilst", "©nam", "data"}));
    const auto* title = w.s.find_field("mp4.meta.©nam");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Title");
    const auto& data = w.s.parts.back();
    EXPECT_EQ(title->ranges, (std::vector<FieldRange>{{data.start + 16, data.end}}));
    EXPECT_EQ(title->part, data.id);
  }
}

TEST(IsoStructure, KeysNameTheItems) {
  std::string keys = keys_box({"com.apple.quicktime.K1", "K2"});
  // Items refer to the keys by number, starting at 1. Numbers 0 and 5 match neither of the two
  // keys and are labelled by number instead. The last item has data type 21 rather than 1, so it
  // adds parts but no field, and the NULs after "two" are dropped from the text.
  std::string items = box("ilst", key_item(1, data_box(1, "one")) + key_item(2, data_box(1, std::string("two\0\0", 5))) +
                                      key_item(5, data_box(1, "five")) + key_item(0, data_box(1, "zero")) +
                                      key_item(2, data_box(21, u32be(7))));
  Walked w = walk(box("moov", box("meta", hdlr_box("mdta") + keys + items)));
  ASSERT_TRUE(w.result.ok()) << w.result.error();

  auto labels = labels_of(w.s);
  // Skips file, moov, meta, hdlr and keys, which also puts keys at index 4.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 5, labels.end()),
            (std::vector<std::string>{"ilst", "com.apple.quicktime.K1", "data", "K2", "data", "item 5", "data",
                                      "item 0", "data", "K2", "data"}));
  std::vector<std::string> meta;
  for (const auto& f : w.s.fields)
    if (f.name != "mp4.handler") meta.push_back(f.name + "=" + f.text.value_or("(none)"));
  EXPECT_EQ(meta, (std::vector<std::string>{"mp4.key=com.apple.quicktime.K1", "mp4.key=K2",
                                            "mp4.meta.com.apple.quicktime.K1=one", "mp4.meta.K2=two",
                                            "mp4.meta.item 5=five", "mp4.meta.item 0=zero"}));
  // A key entry cites its size, namespace and name.
  const auto& keys_part = w.s.parts[4];
  EXPECT_EQ(keys_part.label, "keys");
  // The first entry follows 16 bytes of box header, version and flags, and count, and is 4 + 4 +
  // 22 = 30 bytes long.
  EXPECT_EQ(w.s.find_field("mp4.key")->ranges, (std::vector<FieldRange>{{keys_part.start + 16, keys_part.start + 46}}));
}

TEST(IsoStructure, LocationBoxes) {
  // 18 is the length of the text, which begins after the box header, the length and the language:
  // 8 + 2 + 2 = 12.
  std::string xyz = box("\xA9xyz", u16be(18) + u16be(0x15C7) + "+51.5074-000.1278/");
  // Version and flags, language, name, role, longitude, latitude, altitude.
  std::string loci = box("loci", std::string(4, '\0') + u16be(0x15C7) + std::string("London\0", 7) + '\0' +
                                     u32be(static_cast<uint32_t>(int32_t(-0.125 * 65536))) +
                                     u32be(static_cast<uint32_t>(int32_t(51.5 * 65536))) + u32be(0) +
                                     std::string("Earth\0\0", 7));
  Walked w = walk(box("moov", box("udta", xyz + loci)));
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  const auto* q = w.s.find_field("mp4.meta.©xyz");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text, "+51.5074-000.1278/");
  const auto& xyz_part = w.s.parts[3];
  EXPECT_EQ(xyz_part.label, "©xyz");
  EXPECT_EQ(q->ranges, (std::vector<FieldRange>{{xyz_part.start + 12, xyz_part.start + 30}}));

  const auto* l = w.s.find_field("mp4.meta.loci");
  ASSERT_TRUE(l);
  // The box stores longitude before latitude as 16.16 fixed point, -8192 and 3375104 here. The
  // text puts latitude first, with two integer digits for it and three for longitude.
  EXPECT_EQ(l->text, "+51.50000-000.12500/");
  const auto& loci_part = w.s.parts[4];
  // Version and flags, language, "London" with its NUL and the role take 4 + 2 + 7 + 1 = 14
  // payload bytes before the two coordinates.
  EXPECT_EQ(l->ranges, (std::vector<FieldRange>{{loci_part.start + 8 + 14, loci_part.start + 8 + 22}}));
}

TEST(IsoStructure, BadBoxesStopTheWalk) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string note;
    size_t parts;  // besides the file part
  };
  // The offending box gets no part, only its mention in the error. A size of 1 announces a 64-bit
  // size, which needs eight more bytes where four are left. The "\xA9" literal is split from "bad"
  // because b, a and d are hex digits and would be taken into the escape; in the message that byte
  // turns into U+FFFD.
  const std::vector<Case> cases = {
      {"size 1 without room for 64 bits", kFtyp + u32be(1) + "wide" + "1234", "box 'wide' at byte 24 runs past its container", 1},
      {"size below the header", kFtyp + u32be(7) + "free", "box 'free' at byte 24 runs past its container", 1},
      {"box past its parent", box("moov", u32be(64) + "trak" + std::string(8, '\0')),
       "box 'trak' at byte 8 runs past its container", 1},
      {"box past the file", kFtyp + u32be(100) + "mdat", "box 'mdat' at byte 24 runs past its container", 1},
      {"64-bit size past the file", u32be(1) + "mdat" + u64be(1ull << 40), "box 'mdat' at byte 0 runs past its container", 0},
      {"type with a high byte", kFtyp + u32be(9) + "\xA9" "bad", "box '\xEF\xBF\xBD" "bad' at byte 24 runs past its container", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(c.bytes);
    ASSERT_FALSE(w.result.ok());
    EXPECT_EQ(w.result.error(), c.note);
    EXPECT_EQ(w.s.parts.size(), 1 + c.parts);
  }
}

TEST(IsoStructure, BoxSizes) {
  // Size 0 at the top level runs to the end of the file.
  Walked open = walk(kFtyp + u32be(0) + "mdat" + std::string(100, 'x'));
  ASSERT_TRUE(open.result.ok());
  EXPECT_EQ(open.s.parts.back(), (StructurePart{2, 0u, "mdat", "box", 24, 132}));

  // Size 1 with a 64-bit size and a 16-byte header.
  std::string mvhd = mvhd_box(0, 0, 1000, 2000);
  std::string large = u32be(1) + "moov" + u64be(16 + mvhd.size()) + mvhd;
  Walked big = walk(large);
  ASSERT_TRUE(big.result.ok()) << big.result.error();
  EXPECT_EQ(big.s.parts[1], (StructurePart{1, 0u, "moov", "box", 0, large.size()}));
  // Contents begin after the 16-byte header; starting at 8 would read the 64-bit size as a child
  // box.
  EXPECT_EQ(big.s.parts[2].start, 16u);
  EXPECT_EQ(big.s.find_field("mp4.duration_s")->value, 2);

  // A short header at the end ends the level quietly.
  Walked tail = walk(kFtyp + "1234567");
  // Seven bytes cannot hold a box header, so they are ignored; eight would be read as one and
  // judged by its size.
  EXPECT_TRUE(tail.result.ok());
  EXPECT_EQ(tail.s.parts.size(), 2u);
}

TEST(IsoStructure, PayloadReadsStayInsideTheirBox) {
  // A 20-byte mvhd payload followed by bytes that would read as a duration.
  std::string mvhd = full_box("mvhd", 1, std::string(16, '\0'));
  // Reading on as version 1 would take the time scale from the size of the free box, 40, and a
  // duration from the bytes after it.
  Walked w = walk(box("moov", mvhd + box("free", std::string(32, '\x7F'))));
  ASSERT_TRUE(w.result.ok());
  EXPECT_FALSE(w.s.find_field("mp4.duration_s"));  // read as version 0: time scale 0
  // A data box of 8 payload bytes holds no text.
  Walked d = walk(box("moov", box("udta", box("ilst", box("\xA9too", box("data", u32be(1) + u32be(0)) + box("free", "xyz"))))));
  ASSERT_TRUE(d.result.ok());
  // The "xyz" of the neighbouring free box must not be taken for the text.
  EXPECT_TRUE(d.s.fields.empty());
}

TEST(IsoStructure, RealFilesAgreeWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("iso_real");
  struct Case {
    const char* name;
    const char* args;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"x.mp4",
       "-f lavfi -i testsrc=duration=1:size=64x48 -f lavfi -i sine=frequency=50:duration=1 -c:v libx264 -c:a aac "
       "-metadata creation_time=2024-05-06T07:08:09Z",
       "mp4"},
      {"x.mov", "-f lavfi -i testsrc=duration=1:size=64x48 -f lavfi -i sine=frequency=50:duration=1 -c:v libx264 -c:a aac",
       "mov"},
      {"x.m4a", "-f lavfi -i sine=frequency=50:duration=1 -c:a alac -metadata title=Hum", "m4a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = make_and_walk(folder, c.name, c.args, c.format);
    ASSERT_TRUE(made);
    const std::string& path = made->path;
    const Structure& s = made->s;
    EXPECT_EQ(s.parts[0].label, "file");

    auto probe = ffprobe(path);
    ASSERT_TRUE(s.find_field("mp4.duration_s"));
    EXPECT_NEAR(s.find_field("mp4.duration_s")->value, probe_number(probe["format"], "duration"), 0.05);
    std::vector<std::string> codecs, probed;
    for (const auto& f : s.fields)
      if (f.name == "mp4.codec") codecs.push_back(f.text.value_or(""));
    for (const auto& st : probe["streams"]) probed.push_back(st.value("codec_tag_string", ""));
    // Compared in order, so the sequence of codec fields has to match that of ffprobe's streams.
    EXPECT_EQ(codecs, probed);
    auto video = probe_stream(probe, "video");
    // The m4a case has no video stream, so the size check is skipped there.
    if (video.is_object()) {
      ASSERT_TRUE(s.find_field("mp4.track_size"));
      EXPECT_EQ(s.find_field("mp4.track_size")->text,
                std::to_string(video["width"].get<int>()) + "x" + std::to_string(video["height"].get<int>()));
    }
    if (std::string_view(c.name) == "x.mp4") {
      ASSERT_TRUE(s.find_field("mp4.creation_time"));
      // The creation_time passed to ffmpeg, in Unix seconds.
      EXPECT_EQ(s.find_field("mp4.creation_time")->value, 1714979289);
    }
  }
}

}  // namespace
}  // namespace orv::studio
