/*
 * Checks how the media reader turns a container's parsed structure into nine slots. Many tests
 * build a Structure by hand from named fields with byte ranges and pass it to
 * read_media_structure(), so priorities, rounding, reasons and cited bytes can be pinned without a
 * media file. Others write small WAVE files byte by byte or have ffmpeg make real ones, and pass
 * them through build_file_entry() and walk_structure() first, in that order, since the walk needs
 * the entry. Filled slots are expected before empty ones, and an empty slot must say why it is
 * empty.
 */
#include "studio/readers/media_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/iso_datetime.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_tools.hpp"
#include "support/scratch_folder.hpp"
#include "support/reader_outputs.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::field;
using orv::testing::slot;
using orv::testing::ScratchFolder;

// The format is "mp4" whatever fields are given. Tests that pass another format to
// read_media_structure() see that one in the reasons, so the wording follows the argument and not
// Structure::format. Part 1 is the part that cites() expects the fields to belong to.
Structure structure_of(std::vector<StructureField> fields, std::optional<std::string> note = std::nullopt) {
  Structure s;
  s.format = "mp4";
  s.parts = {{0, std::nullopt, "file", "file", 0, 5000}, {1, 0u, "moov", "box", 8, 5000}};
  s.fields = std::move(fields);
  s.note = std::move(note);
  return s;
}

// Builds the sources expected for a list of fields: for each one its byte range, then part 1 that
// holds it. Ranges are half-open, so a field made with offset 22 and length 2 is cited as {22,
// 24}. The order of the ranges counts, as the vectors are compared element by element.
std::vector<Source> cites(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges) {
  std::vector<Source> sources;
  sources.reserve(2 * ranges.size());
  for (auto [start, end] : ranges) {
    sources.push_back(BytesSource{start, end, std::nullopt});
    sources.emplace_back(std::in_place_type<PartSource>, PartSource{1});
  }
  return sources;
}

std::vector<std::string> slot_order(const ReaderOutput& out) {
  std::vector<std::string> ids;
  for (const auto& v : out.values) ids.push_back(v.slot);
  return ids;
}

// The declared order, which is also the order of values when nothing could be filled. Once some
// slots are filled, those come first and the rest follow in this order.
const std::vector<std::string> kSlots = {"media.duration_s", "media.created",     "media.codecs",
                                         "media.frame_size", "media.sample_rate", "media.channels",
                                         "media.position",   "media.device",      "media.software"};

// The path is only a label: the reader answers from the structure, and no test here creates a file
// of that name. The structure is shared as const, so a run cannot change it.
ReaderContext media_context(Structure s, std::string format, FileKind kind) {
  ReaderContext c;
  c.path = "/ws/clip";
  c.file.path = "clip";
  c.file.kind = kind;
  c.file.format = std::move(format);
  c.structure = std::make_shared<const Structure>(std::move(s));
  return c;
}

TEST(MediaReaderInfo, DescriptorAppliesAndInputs) {
  MediaReader reader;
  const ReaderInfo& info = reader.info();
  EXPECT_EQ(info.id, "media");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.label, "Media container");
  EXPECT_EQ(info.kinds, (std::vector<FileKind>{FileKind::Audio, FileKind::Video}));
  EXPECT_TRUE(info.takes.empty());
  EXPECT_FALSE(info.slow);
  std::vector<std::string> ids;
  for (const auto& s : info.slots) {
    // Id, range and unit are joined into one string, with "-" for no unit, so a single comparison
    // pins the whole declaration and its order.
    ids.push_back(s.id + ":" + s.range + ":" + s.unit.value_or("-"));
    EXPECT_FALSE(s.multivalued);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"media.duration_s:number:s", "media.created:datetime:-",
                                           "media.codecs:list:-", "media.frame_size:text:-",
                                           "media.sample_rate:number:Hz", "media.channels:number:-",
                                           "media.position:point:-", "media.device:text:-",
                                           "media.software:text:-"}));

  for (auto [kind, applies] : {std::pair{FileKind::Audio, true}, std::pair{FileKind::Video, true},
                               std::pair{FileKind::Image, false}, std::pair{FileKind::Binary, false}})
    EXPECT_EQ(reader.applies(media_context(structure_of({}), "mp4", kind)), applies);

  // The same bytes read as another format make another run.
  EXPECT_EQ(reader.inputs(media_context(structure_of({}), "m4a", FileKind::Audio)), inputs_digest({"m4a"}));
  EXPECT_NE(reader.inputs(media_context(structure_of({}), "m4a", FileKind::Audio)),
            reader.inputs(media_context(structure_of({}), "mp4", FileKind::Audio)));
}

TEST(MediaReaderRun, WaveDurationFromTheTimeMap) {
  Structure s;
  s.format = "wav";
  s.parts = {{0, std::nullopt, "RIFF WAVE", "chunk", 0, 96044}, {1, 0u, "fmt", "chunk", 12, 36}};
  s.fields = {field("wav.channels", 2, std::nullopt, 22, 2), field("wav.sample_rate", 48000, std::nullopt, 24, 4),
              field("wav.bits_per_sample", 16, std::nullopt, 34, 2), field("wav.data", 96000, std::nullopt, 40, 4)};
  // The map holds the start and end of the samples, the sample rate and the bytes per frame.
  // (96044 - 44) / 4 / 48000 gives 0.5 s.
  s.time_map = TimeMap{44, 96044, 48000, 4};
  ReaderOutput out = read_media_structure(s, "wav");
  EXPECT_EQ(out.status, RunStatus::Done);
  EXPECT_FALSE(out.message);
  // The three filled slots come first, then the six empty ones in their declared order.
  EXPECT_EQ(slot_order(out), (std::vector<std::string>{"media.duration_s", "media.sample_rate", "media.channels",
                                                       "media.created", "media.codecs", "media.frame_size",
                                                       "media.position", "media.device", "media.software"}));
  const SlotValue& d = *slot(out, "media.duration_s");
  EXPECT_EQ(d.value, Value(NumberValue{0.5, "s"}));
  // A duration worked out from other fields is Derived at depth 2, while one the container states
  // outright is Supplied at depth 1, as the stated durations below show.
  EXPECT_EQ(d.basis, Basis::Derived);
  EXPECT_EQ(d.depth, 2u);
  EXPECT_EQ(d.detail, "data chunk length ÷ block align ÷ sample rate");
  // The two fields that enter the division are cited, the data chunk's length and the sample rate,
  // in the order of the calculation.
  EXPECT_EQ(d.sources, cites({{40, 44}, {24, 28}}));
  EXPECT_EQ(slot(out, "media.sample_rate")->value, Value(NumberValue{48000, "Hz"}));
  EXPECT_EQ(slot(out, "media.channels")->value, Value(NumberValue{2, std::nullopt}));
  EXPECT_EQ(slot(out, "media.channels")->sources, cites({{22, 24}}));
  EXPECT_EQ(*slot(out, "media.created"), empty_slot_value("media.created", "", "the wav container does not state it"));

  // Without a format chunk there is no time map, and no duration.
  s.fields = {field("wav.data", 96000, std::nullopt, 40, 4)};
  // The map has to be cleared along with the format fields, since the duration is taken from it. A
  // data length alone says nothing about time.
  s.time_map.reset();
  ReaderOutput bare = read_media_structure(s, "wav");
  EXPECT_EQ(*slot(bare, "media.duration_s"),
            empty_slot_value("media.duration_s", "", "the wav container does not state it"));
}

TEST(MediaReaderRun, StatedDurationsAreRounded) {
  struct Case {
    std::vector<StructureField> fields;
    double seconds;
    std::vector<Source> sources;
  };
  // Values are cut to nine significant digits, not nine decimals: 12.345678912345 becomes
  // 12.3456789. A Matroska duration of 0 is kept as a real value, whereas an MP4 duration of 0
  // leaves the slot empty, as the fragmented movie test shows. The format passed is "mp4"
  // throughout, so it is the field names that select the value.
  const std::vector<Case> cases = {
      {{field("mp4.duration_s", 12.345678912345, std::nullopt, 20, 8)}, 12.3456789, cites({{20, 28}})},
      {{field("mkv.duration_s", 0, std::nullopt, 30, 8)}, 0, cites({{30, 38}})},
      {{field("flac.duration_s", 1.0 / 3.0, std::nullopt, 18, 8)}, 0.333333333, cites({{18, 26}})},
      // The MP4 field comes first, wherever it stands.
      {{field("flac.duration_s", 7, std::nullopt, 18, 8), field("mp4.duration_s", 65, std::nullopt, 40, 8)},
       65,
       cites({{40, 48}})},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_media_structure(structure_of(c.fields), "mp4");
    const SlotValue& d = *slot(out, "media.duration_s");
    EXPECT_EQ(d.value, Value(NumberValue{c.seconds, "s"}));
    EXPECT_EQ(d.basis, Basis::Supplied);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.sources, c.sources);
  }
}

TEST(MediaReaderRun, Position) {
  struct Case {
    const char* name;
    std::vector<StructureField> fields;
    std::optional<PointValue> point;
    std::string detail_or_reason;
  };
  // The QuickTime key is preferred to the classic location even when it comes later in the file.
  // The choice is made before the text is parsed, so a key that does not read leaves the slot
  // empty rather than falling back: +3541.37 is degrees and minutes, which as plain degrees
  // exceeds 90, and the readable +51.5-000.1 beside it is not used. A field without text counts as
  // a written location and shows up as empty brackets in the reason.
  const std::vector<Case> cases = {
      {"QuickTime key",
       {field("mp4.meta.com.apple.quicktime.location.ISO6709", 0, "+35.6895+139.6917+040.000/", 100, 26)},
       PointValue{35.6895, 139.6917},
       "written as +35.6895+139.6917+040.000/"},
      {"3GPP loci", {field("mp4.meta.loci", 0, "+51.50740-000.12780/", 200, 8)}, PointValue{51.5074, -0.1278},
       "written as a 3GPP loci box (16.16 fixed point)"},
      {"classic movie location with blanks",
       {field("mp4.meta.©xyz", 0, " -33.8688+151.2093// ", 300, 20)},
       PointValue{-33.8688, 151.2093},
       "written as  -33.8688+151.2093// "},
      {"degrees and minutes fail, and the next candidate is not tried",
       {field("mp4.meta.©xyz", 0, "+51.5-000.1/", 300, 12),
        field("mp4.meta.com.apple.quicktime.location.ISO6709", 0, "+3541.37+13941.50/", 100, 18)},
       std::nullopt,
       "a location is written (+3541.37+13941.50/) but does not read as ISO 6709"},
      {"no second component", {field("mp4.meta.©xyz", 0, "+51.5", 300, 5)}, std::nullopt,
       "a location is written (+51.5) but does not read as ISO 6709"},
      {"latitude out of range", {field("mp4.meta.©xyz", 0, "+91.0+010.0/", 300, 12)}, std::nullopt,
       "a location is written (+91.0+010.0/) but does not read as ISO 6709"},
      {"no text", {field("mp4.meta.loci", 0, std::nullopt, 200, 8)}, std::nullopt,
       "a location is written () but does not read as ISO 6709"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderOutput out = read_media_structure(structure_of(c.fields), "mp4");
    const SlotValue& p = *slot(out, "media.position");
    // Works out which field the reader should have chosen. It relies on the table: where a case
    // has two fields, the QuickTime key is the last one.
    const StructureField& cited = c.fields.back().name.ends_with("ISO6709") ? c.fields.back() : c.fields.front();
    // The bytes are cited in both outcomes, so a location that cannot be read can still be found
    // in the file.
    EXPECT_EQ(p.sources, cites({{cited.ranges[0].start, cited.ranges[0].end}}));
    if (c.point) {
      EXPECT_EQ(p.value, Value(*c.point));
      EXPECT_EQ(p.basis, Basis::Supplied);
      EXPECT_EQ(p.depth, 1u);
      EXPECT_EQ(p.detail, c.detail_or_reason);
    } else {
      // An unreadable location is not a stated one, so the basis falls back to Derived and the
      // depth to 0.
      EXPECT_EQ(p.state, SlotState::Empty);
      EXPECT_FALSE(p.value);
      EXPECT_EQ(p.basis, Basis::Derived);
      EXPECT_EQ(p.depth, 0u);
      EXPECT_EQ(p.reason, c.detail_or_reason);
    }
  }
}

TEST(MediaReaderRun, CreationTime) {
  // Seconds since 1970, already converted by the time they are in the field. The header stands
  // first in one structure below and last in the other, to show that the key's priority does not
  // depend on order.
  const StructureField mvhd = field("mp4.creation_time", 1700000000, std::nullopt, 20, 4);
  // A creationdate key that reads as a time wins, with its own text as detail.
  ReaderOutput keyed = read_media_structure(
      structure_of({mvhd, field("mp4.meta.com.apple.quicktime.creationdate", 0, "2024-05-06T09:08:09+0200", 400, 24)}),
      "mov");
  const SlotValue& k = *slot(keyed, "media.created");
  // 09:08:09 at +0200 is 07:08:09 UTC, which is 1714979289. The offset is written without a colon,
  // and that form must be accepted.
  EXPECT_EQ(k.value, time_value(1714979289));
  EXPECT_EQ(k.detail, "written as 2024-05-06T09:08:09+0200");
  EXPECT_EQ(k.sources, cites({{400, 424}}));

  // One that does not falls back to the movie header, with the warning.
  ReaderOutput fallback = read_media_structure(
      structure_of({field("mp4.meta.com.apple.quicktime.creationdate", 0, "last tuesday", 400, 12), mvhd}), "mov");
  // Unlike the location, an unreadable creation date does not end the search: the header's time is
  // used, and only the header's bytes are cited.
  const SlotValue& f = *slot(fallback, "media.created");
  EXPECT_EQ(f.value, time_value(1700000000));
  EXPECT_EQ(f.detail, "many writers put local time here, or the time the file was re-encoded");
  EXPECT_EQ(f.sources, cites({{20, 24}}));

  ReaderOutput mkv = read_media_structure(structure_of({field("mkv.date_utc", 978307200, std::nullopt, 50, 8)}), "mkv");
  EXPECT_EQ(slot(mkv, "media.created")->value, time_value(978307200));
  EXPECT_EQ(std::get<TimeValue>(*slot(mkv, "media.created")->value).iso, "2001-01-01T00:00:00Z");
}

TEST(MediaReaderRun, CodecsAndFrameSize) {
  ReaderOutput out = read_media_structure(
      structure_of({field("mp4.codec", 0, "aac", 10, 4), field("mp4.codec", 0, "aac", 20, 4),
                    field("mp4.codec", 0, std::nullopt, 25, 4), field("mp4.codec", 0, "avc1", 30, 4),
                    field("mkv.codec", 0, "aac", 40, 3), field("mp4.track_size", 1920, "1920x1080", 50, 8)}),
      "mp4");
  const SlotValue& codecs = *slot(out, "media.codecs");
  // Only neighbouring repeats are merged. The list aac, aac, no text, avc1, aac becomes aac, avc1,
  // aac: the last aac stays because avc1 stands before it. MP4 and Matroska codec fields feed the
  // same list.
  EXPECT_EQ(codecs.value, Value(ListValue{{"aac", "avc1", "aac"}}));
  // All five fields are cited, including the merged repeat and the one without text, so the
  // sources can outnumber the items.
  EXPECT_EQ(codecs.sources, cites({{10, 14}, {20, 24}, {25, 29}, {30, 34}, {40, 43}}));
  // The size comes from the field's text; its number, 1920, holds only the width.
  EXPECT_EQ(slot(out, "media.frame_size")->value, Value(TextValue{"1920x1080"}));
  EXPECT_EQ(slot(out, "media.frame_size")->sources, cites({{50, 58}}));

  ReaderOutput mkv = read_media_structure(structure_of({field("mkv.pixel_width", 1920, std::nullopt, 60, 2),
                                                        field("mkv.pixel_height", 1080, std::nullopt, 70, 2)}),
                                          "mkv");
  EXPECT_EQ(slot(mkv, "media.frame_size")->value, Value(TextValue{"1920x1080"}));
  // Matroska keeps width and height in separate fields, so both are cited, width first.
  EXPECT_EQ(slot(mkv, "media.frame_size")->sources, cites({{60, 62}, {70, 72}}));

  // Half a size is not reported. With the width alone, the slot reads as if the container stated
  // nothing.
  ReaderOutput half = read_media_structure(structure_of({field("mkv.pixel_width", 1920, std::nullopt, 60, 2)}), "mkv");
  EXPECT_EQ(*slot(half, "media.frame_size"),
            empty_slot_value("media.frame_size", "", "the mkv container does not state it"));
}

TEST(MediaReaderRun, DeviceAndSoftware) {
  struct Case {
    std::vector<StructureField> fields;
    std::optional<std::string> device;
    std::optional<std::string> software;
  };
  // Make and model are joined by one space, make first, and a lone part stands without a space.
  // Fields that exist without text fill the device with an empty string, which differs from an
  // empty slot. For the software, the QuickTime key comes before the ©too atom, and that before
  // the Matroska writing app, whatever their order in the file.
  const std::vector<Case> cases = {
      {{field("mp4.meta.com.apple.quicktime.make", 0, "Acme", 10, 4)}, "Acme", std::nullopt},
      {{field("mp4.meta.com.apple.quicktime.make", 0, std::nullopt, 10, 4),
        field("mp4.meta.com.apple.quicktime.model", 0, std::nullopt, 20, 4)},
       "",
       std::nullopt},
      {{field("mp4.meta.com.apple.quicktime.model", 0, "Cam 9", 20, 5),
        field("mp4.meta.com.apple.quicktime.make", 0, "Acme", 10, 4)},
       "Acme Cam 9",
       std::nullopt},
      {{field("mkv.writing_app", 0, "mkvmerge", 10, 8), field("mp4.meta.©too", 0, "Lavf", 20, 4)}, std::nullopt,
       "Lavf"},
      {{field("mp4.meta.©too", 0, "Lavf", 20, 4), field("mp4.meta.com.apple.quicktime.software", 0, "17.1", 30, 4)},
       std::nullopt,
       "17.1"},
      {{field("mkv.writing_app", 0, "mkvmerge", 10, 8)}, std::nullopt, "mkvmerge"},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_media_structure(structure_of(c.fields), "mov");
    const SlotValue& device = *slot(out, "media.device");
    const SlotValue& software = *slot(out, "media.software");
    // An expected nullopt means that the slot holds no value at all, so a device of "" and an
    // absent device are told apart.
    EXPECT_EQ(device.value, c.device ? std::optional<Value>(TextValue{*c.device}) : std::nullopt);
    EXPECT_EQ(software.value, c.software ? std::optional<Value>(TextValue{*c.software}) : std::nullopt);
  }
  // The make is cited before the model, whatever their order in the file.
  ReaderOutput out = read_media_structure(structure_of(cases[2].fields), "mov");
  EXPECT_EQ(slot(out, "media.device")->sources, cites({{10, 14}, {20, 25}}));
}

TEST(MediaReaderRun, ReasonsForMissingSlots) {
  // A structure that was not read: nine empty slots naming the note.
  ReaderOutput ogg =
      read_media_structure(structure_of({}, "the byte structure of ogg files is not read"), "ogg");
  // With nothing filled, the values come in the declared order, and each reason quotes the
  // structure's note.
  ASSERT_EQ(slot_order(ogg), kSlots);
  for (const auto& v : ogg.values)
    EXPECT_EQ(v, empty_slot_value(v.slot, "",
                                  "the container could not be read further: the byte structure of ogg files is not "
                                  "read"));

  // What was read before the walker stopped still fills its slots.
  ReaderOutput cut = read_media_structure(
      structure_of({field("mp4.duration_s", 65, std::nullopt, 20, 8)}, "box 'trak' at byte 300 runs past its container"),
      "mp4");
  // A note does not discard what was already read. It only changes the reason of the slots that
  // stayed empty, from "does not state it" to where the reading stopped.
  EXPECT_EQ(slot(cut, "media.duration_s")->state, SlotState::Filled);
  EXPECT_EQ(*slot(cut, "media.codecs"),
            empty_slot_value("media.codecs", "",
                             "the container could not be read further: box 'trak' at byte 300 runs past its container"));

  // Through the run, every slot carries the reader's id.
  MediaReader reader;
  // A structure without fields or note is a successful run: the status is Done and the slots say
  // that the container is silent. The same reason text as from read_media_structure() comes
  // through, now under the reader's id.
  studio::Run run = run_reader(reader, media_context(structure_of({}), "mp3", FileKind::Audio));
  EXPECT_EQ(run.status, RunStatus::Done);
  ASSERT_EQ(run.values.size(), 9u);
  for (const auto& v : run.values) {
    EXPECT_EQ(v.reader, "media");
    EXPECT_EQ(v.reason, "the mp3 container does not state it");
  }
}

// A fragmented movie's header states 0; the duration lies in its fragments.
TEST(MediaReaderRun, AFragmentedMovieStatesNoDuration) {
  const StructureField zero = field("mp4.duration_s", 0, std::nullopt, 20, 8);
  ReaderOutput out = read_media_structure(structure_of({zero}), "mp4");
  const SlotValue& d = *slot(out, "media.duration_s");
  // Zero is not passed on as a length of no time. The slot is empty with a reason of its own, but
  // it cites the header field that holds the zero.
  EXPECT_EQ(d.state, SlotState::Empty);
  EXPECT_FALSE(d.value);
  EXPECT_EQ(d.reason, "the movie header gives no duration (a fragmented movie)");
  EXPECT_EQ(d.sources, cites({{20, 28}}));

  // The hand-built case above comes before this line, so it is checked even where ffmpeg is not
  // installed.
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("media_fragmented");
  std::string path = folder.file("frag.mp4");
  // The empty_moov flag makes ffmpeg write the movie header before any samples and put the samples
  // into fragments, which gives a real header with a duration of 0.
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=frequency=50:duration=1 -c:a aac -movflags frag_keyframe+empty_moov '" +
                         path + "'"));
  auto entry = build_file_entry(folder.path(), path);
  ASSERT_TRUE(entry.ok());
  Structure real = walk_structure(path, *entry);
  // The field has to be there for the last check to mean something: a header without it would lead
  // to the other reason, that the container does not state it.
  ASSERT_NE(real.find_field("mp4.duration_s"), nullptr);
  ReaderOutput real_out = read_media_structure(real, entry->format);
  EXPECT_EQ(slot(real_out, "media.duration_s")->reason, "the movie header gives no duration (a fragmented movie)");
}

// RIFF numbers are little-endian, so the low byte goes first. The braces build the string from a
// list of two characters, so zero bytes are kept rather than ending it. Bits above the sixteenth
// are dropped, which le32 relies on.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low half goes first, then the high half: 16000 is 0x3E80 and becomes the bytes 80 3E 00 00.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The data chunk declares a second of 8 kHz mono 16-bit sound; the file
// holds a tenth of it, and the duration and the bytes cited say so.
TEST(MediaReaderRun, AWaveDataChunkCutShort) {
  ScratchFolder folder("media_cut_wave");
  // The fields after the chunk size are, in order: PCM as format 1, one channel, 8000 Hz, 16000
  // bytes per second, 2 bytes per frame and 16 bits per sample. With its 8-byte header the chunk
  // takes 24 bytes, so the samples start at 12 + 24 + 8 = 44.
  std::string fmt = "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  std::string data = "data" + le32(16000) + std::string(1600, '\x01');
  // The RIFF size is also the declared one, as if all 16000 bytes were there, so both sizes
  // promise more than the file holds.
  std::string wave = "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + 16000)) + "WAVE" + fmt + data;
  std::string path = folder.write("cut.wav", wave);
  auto entry = build_file_entry(folder.path(), path);
  ASSERT_TRUE(entry.ok());
  Structure s = walk_structure(path, *entry);
  ASSERT_TRUE(s.time_map);
  ReaderOutput out = read_media_structure(s, "wav");
  const SlotValue& d = *slot(out, "media.duration_s");
  // 1600 bytes / 2 per frame / 8000 Hz is 0.1 s; the declared 16000 bytes would have given a full
  // second.
  EXPECT_EQ(d.value, Value(NumberValue{0.1, "s"}));
  EXPECT_EQ(d.detail, "the data chunk is cut short: 1600 of 16000 bytes present");
  EXPECT_NE(std::find(d.sources.begin(), d.sources.end(), Source(BytesSource{44, 1644, "the samples present"})),
            d.sources.end());
  for (const auto& source : d.sources) {
    if (const auto* range = std::get_if<BytesSource>(&source)) {
      // The file is 1644 bytes long, and no cited range may end past it, or a viewer would be sent
      // to bytes that do not exist.
      EXPECT_LE(range->end, wave.size());
    }
  }

  // A whole chunk keeps the plain detail and cites no extra range.
  std::string whole_path = folder.write("whole.wav", "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + 1600)) +
                                                         "WAVE" + fmt + "data" + le32(1600) + std::string(1600, '\x01'));
  auto whole_entry = build_file_entry(folder.path(), whole_path);
  ASSERT_TRUE(whole_entry.ok());
  ReaderOutput whole = read_media_structure(walk_structure(whole_path, *whole_entry), "wav");
  EXPECT_EQ(slot(whole, "media.duration_s")->detail, "data chunk length ÷ block align ÷ sample rate");
  // Two fields, each cited as a byte range and a part, make four sources. A cut chunk adds the
  // range of the samples present to these.
  EXPECT_EQ(slot(whole, "media.duration_s")->sources.size(), 4u);
}

// A failed entry is recorded as a test failure and gives an empty Structure, because a function
// that returns a value cannot use ASSERT. Callers that dereference the time map assert that it is
// there first.
Structure walked(const std::string& folder, const std::string& path) {
  auto entry = build_file_entry(folder, path);
  EXPECT_TRUE(entry.ok());
  return entry.ok() ? walk_structure(path, *entry) : Structure{};
}

// The frames sox and ffprobe count in a WAVE file; none when the tool is missing.
std::optional<uint64_t> sox_frames(const std::string& path, uint64_t channels) {
  // The shell returns 0 only if sox starts, so without sox the comparison is skipped instead of
  // failing.
  if (std::system("sox --version >/dev/null 2>&1") != 0) return std::nullopt;
  // sox prints its statistics on the error stream, so that stream is joined to the captured
  // output.
  const std::string out = capture("sox '" + path + "' -n stat 2>&1");
  const size_t at = out.find("Samples read:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "sox gave no sample count: " << out;
    return std::nullopt;
  }
  // The label is 13 characters long, and stoull skips the blanks after it. sox counts the samples
  // of all channels together, so dividing by the channel count gives frames.
  return std::stoull(out.substr(at + 13)) / channels;
}
std::optional<uint64_t> ffprobe_frames(const std::string& path) {
  if (!have_ffmpeg()) return std::nullopt;
  // For WAVE files ffprobe counts in units of one over the sample rate, so duration_ts is the
  // number of frames. The csv option drops the section name and leaves the bare number for stoull.
  const std::string out = capture("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + path + "'");
  if (out.empty()) ADD_FAILURE() << "ffprobe gave no duration for " << path;
  return out.empty() ? std::nullopt : std::optional<uint64_t>(std::stoull(out));
}

// 5.1 16-bit sound at 48 kHz, cut one byte into its 20826th frame: the duration counts whole
// frames, as sox, ffprobe and the decoder do, and cites the bytes up to the last whole frame.
TEST(MediaReaderRun, ACutWaveCountsWholeFrames) {
  ScratchFolder folder("media_cut_frames");
  // Six channels of two bytes make a frame of 12 bytes, so one second takes 576000.
  std::string fmt = "fmt " + le32(16) + le16(1) + le16(6) + le32(48000) + le32(48000 * 12) + le16(12) + le16(16);
  std::string samples(48000 * 12, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 7) % 251);
  std::string wave = "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + samples.size())) + "WAVE" + fmt +
                     "data" + le32(static_cast<uint32_t>(samples.size())) + samples;
  // Keeps the 44 header bytes, 20825 whole frames, which are 249900 bytes, and one byte of the
  // next frame.
  const std::string path = folder.write("cut51.wav", wave.substr(0, 44 + 20825 * 12 + 1));
  Structure s = walked(folder.path(), path);
  ASSERT_TRUE(s.time_map);
  const ReaderOutput out = read_media_structure(s, "wav");
  const SlotValue& d = *slot(out, "media.duration_s");
  // 20825 / 48000 is 0.43385416..., rounded to nine significant digits. The stray byte adds
  // nothing.
  EXPECT_EQ(d.value, Value(NumberValue{0.433854167, "s"}));
  // The detail counts the bytes really present, 249901, while the cited range ends at the last
  // whole frame, one byte earlier. The two numbers are meant to differ.
  EXPECT_EQ(d.detail, "the data chunk is cut short: 249901 of 576000 bytes present");
  EXPECT_NE(std::find(d.sources.begin(), d.sources.end(),
                      Source(BytesSource{44, 44 + 20825 * 12, "the samples present"})),
            d.sources.end());
  if (auto frames = sox_frames(path, 6)) {
    EXPECT_EQ(*frames, 20825u);
  }
  if (auto frames = ffprobe_frames(path)) {
    EXPECT_EQ(*frames, 20825u);
  }

  // A chunk that declares what it holds, but not in whole frames, counts whole frames too.
  const std::string odd = "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + 13 + 1)) + "WAVE" + fmt + "data" +
                          le32(13) + samples.substr(0, 13) + std::string(1, '\0');
  const ReaderOutput odd_out = read_media_structure(walked(folder.path(), folder.write("odd.wav", odd)), "wav");
  const SlotValue& o = *slot(odd_out, "media.duration_s");
  // Of the 13 bytes, 12 make one frame, which lasts 1 / 48000 s. All the declared bytes are
  // present, so the detail is the plain one and not that of a cut chunk.
  EXPECT_EQ(o.value, Value(NumberValue{2.08333333e-05, "s"}));
  EXPECT_EQ(o.detail, "data chunk length ÷ block align ÷ sample rate");
}

// ffmpeg writing a WAVE file to a pipe cannot go back to fill in the sizes and leaves
// 0xFFFFFFFF: not a cut file but a streaming placeholder. A size of 0 followed by samples is
// read the same way, as the decoder reads it.
TEST(MediaReaderRun, AStreamingPlaceholderSizeIsNotACut) {
  ScratchFolder folder("media_streamed_wave");
  std::string fmt = "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  // The data size is 0 although 1600 bytes follow, while the RIFF size does count them.
  std::string zero = "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + 1600)) + "WAVE" + fmt + "data" +
                     le32(0) + std::string(1600, '\x01');
  Structure z = walked(folder.path(), folder.write("zero.wav", zero));
  ASSERT_TRUE(z.time_map);
  // The end of the map comes from the file's length, 44 + 1600, and not from the declared size of
  // 0.
  EXPECT_EQ(*z.time_map, (TimeMap{44, 1644, 8000, 2}));
  const ReaderOutput zero_out = read_media_structure(z, "wav");
  const SlotValue& d = *slot(zero_out, "media.duration_s");
  EXPECT_EQ(d.value, Value(NumberValue{0.1, "s"}));
  EXPECT_EQ(d.detail, "the data chunk size is a streaming placeholder; 1600 bytes present");
  EXPECT_NE(std::find(d.sources.begin(), d.sources.end(), Source(BytesSource{44, 1644, "the samples present"})),
            d.sources.end());

  // An empty data chunk at the end is just empty.
  std::string empty = "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8)) + "WAVE" + fmt + "data" + le32(0);
  const ReaderOutput empty_out =
      read_media_structure(walked(folder.path(), folder.write("empty.wav", empty)), "wav");
  const SlotValue& e = *slot(empty_out, "media.duration_s");
  EXPECT_EQ(e.value, Value(NumberValue{0, "s"}));
  EXPECT_EQ(e.detail, "data chunk length ÷ block align ÷ sample rate");

  ORV_REQUIRE_FFMPEG();
  const std::string path = folder.file("piped.wav");
  // Writing to pipe:1 makes ffmpeg treat its output as a stream it cannot seek in, even though the
  // shell sends it to a file. That leaves the sizes unfilled. The -nostdin flag keeps ffmpeg from
  // reading the test's own input.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.5 -ac 2 -c:a pcm_s16le "
                         "-f wav pipe:1 > '" + path + "'")
                            .c_str()),
            0);
  Structure s = walked(folder.path(), path);
  ASSERT_TRUE(s.time_map);
  // The field keeps the number as it stands in the file, the largest 32-bit value; the true extent
  // is in the time map only.
  ASSERT_EQ(s.find_field("wav.data")->value, 4294967295.0);
  // Taken from the map rather than from a fixed header length, because ffmpeg may write further
  // chunks before the data.
  const uint64_t present = s.time_map->data_end - s.time_map->data_start;
  // Half a second at the sine source's default 44100 Hz is 22050 frames, each of two 16-bit
  // channels, so 88200 bytes.
  EXPECT_EQ(present, 22050u * 4);
  const ReaderOutput piped = read_media_structure(s, "wav");
  const SlotValue& p = *slot(piped, "media.duration_s");
  EXPECT_EQ(p.value, Value(NumberValue{0.5, "s"}));
  EXPECT_EQ(p.detail, "the data chunk size is a streaming placeholder; 88200 bytes present");
  if (auto frames = ffprobe_frames(path)) {
    EXPECT_EQ(*frames, 22050u);
  }
}

TEST(MediaReaderRun, Iso6709Texts) {
  struct Case {
    const char* text;
    std::optional<std::pair<double, double>> point;
  };
  // The limits themselves are valid, so -90 and -180 pass while 181 does not. An altitude, blanks
  // around the text and extra slashes are accepted and ignored. Degrees and minutes such as
  // +4030.5 fail because the number is out of range as degrees. The words inf and nan are refused,
  // and so is a component that has a sign but no digits.
  const std::vector<Case> cases = {
      {"+35.6895+139.6917+040.000/", std::pair{35.6895, 139.6917}},
      {"-90-180/", std::pair{-90.0, -180.0}},
      {"+40.75-074.00///", std::pair{40.75, -74.0}},
      {"\t+1.5+2.5 ", std::pair{1.5, 2.5}},
      {"+4030.5-07400.1/", std::nullopt},
      {"+10+181/", std::nullopt},
      {"+inf+0/", std::nullopt},
      {"+nan+0/", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"+", std::nullopt},
      {"+1++2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = parse_iso6709(c.text);
    // Stops the test if one side has a point and the other has none, so c.point can be
    // dereferenced below.
    ASSERT_EQ(p.has_value(), c.point.has_value()) << c.text;
    if (p) {
      EXPECT_EQ(p->lat, c.point->first) << c.text;
      EXPECT_EQ(p->lon, c.point->second) << c.text;
    }
  }
}

// Real files: the reader agrees with ffprobe on what it fills.
TEST(MediaReaderRun, RealFilesAgreeWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("media_real");
  const std::string av = "-f lavfi -i testsrc=duration=1:size=64x48 -f lavfi -i sine=frequency=50:duration=1 ";
  const std::string a = "-f lavfi -i sine=frequency=50:duration=1 ";
  const std::string when = "-metadata creation_time=2024-05-06T07:08:09Z ";
  const std::string where = "-metadata location=+51.5074-000.1278/ ";
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> filled;  // slots that must be filled
    bool exact;                       // and every other slot empty
  };
  // Each list names the slots that the container must fill, and with exact set all others must be
  // empty. MP3 and AVI fill nothing, yet they have to run without a note, so their reasons speak
  // of the container and not of a failed reading.
  const std::vector<Case> cases = {
      {"pcm.wav", a + "-ac 2 -c:a pcm_s16le", {"media.duration_s", "media.sample_rate", "media.channels"}, true},
      {"s24.wav", a + "-c:a pcm_s24le", {"media.duration_s", "media.sample_rate", "media.channels"}, true},
      {"x.flac", a + "-ac 2 -c:a flac -metadata comment=hum",
       {"media.duration_s", "media.sample_rate", "media.channels"}, true},
      {"x.mp4", av + "-c:v libx264 -c:a aac " + when + where,
       {"media.duration_s", "media.created", "media.codecs", "media.frame_size", "media.position", "media.software"},
       true},
      {"x.mov", av + "-c:v libx264 -c:a aac " + when + where,
       {"media.duration_s", "media.created", "media.codecs", "media.frame_size", "media.position"}, true},
      {"aac.m4a", a + "-c:a aac " + when + where,
       {"media.duration_s", "media.created", "media.codecs", "media.position", "media.software"}, true},
      {"alac.m4a", a + "-c:a alac " + when, {"media.duration_s", "media.created", "media.codecs", "media.software"},
       true},
      {"x.mkv", av + "-c:v libx264 -c:a flac",
       {"media.duration_s", "media.codecs", "media.frame_size", "media.software"}, true},
      {"x.webm", av + "-c:v libvpx -c:a libvorbis",
       {"media.duration_s", "media.codecs", "media.frame_size", "media.software"}, true},
      {"x.mp3", a + "-c:a libmp3lame -metadata title=Hum", {}, true},
      {"x.avi", av + "-c:v mjpeg -c:a pcm_s16le", {}, true},
  };
  // The reader gives Matroska's own codec ids, while ffprobe gives its short names, so the ids are
  // translated before the two are compared.
  const std::map<std::string, std::string> matroska_codecs = {
      {"V_MPEG4/ISO/AVC", "h264"}, {"A_FLAC", "flac"}, {"V_VP8", "vp8"}, {"A_VORBIS", "vorbis"}};

  MediaReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.file(c.name);
    ASSERT_TRUE(run_ffmpeg(c.args + " '" + path + "'"));
    auto entry = build_file_entry(folder.path(), path);
    ASSERT_TRUE(entry.ok());
    ReaderContext context;
    context.path = path;
    context.file = *entry;
    context.structure = std::make_shared<const Structure>(walk_structure(path, *entry));
    // A note would change the reasons of the empty slots, and the text expected below is the one
    // for a container that was read to its end.
    EXPECT_FALSE(context.structure->note);
    ASSERT_TRUE(reader.applies(context));
    studio::Run run = run_reader(reader, context);
    // Returns a reference, so the fallback for an unknown id has to be static; a local one would
    // be gone when the lambda returns.
    auto value_of = [&](std::string_view id) -> const SlotValue& {
      for (const auto& v : run.values)
        if (v.slot == id) return v;
      static const SlotValue none;
      return none;
    };
    for (const auto& id : kSlots) {
      const SlotValue& v = value_of(id);
      bool listed = std::find(c.filled.begin(), c.filled.end(), id) != c.filled.end();
      if (listed || c.exact) {
        EXPECT_EQ(v.state == SlotState::Filled, listed) << id << " " << v.reason.value_or("");
      }
      if (v.state == SlotState::Empty) {
        EXPECT_EQ(v.reason, "the " + entry->format + " container does not state it") << id;
      }
    }

    auto probe = ffprobe(path);
    auto audio = probe_stream(probe, "audio");
    auto video = probe_stream(probe, "video");
    // Dereferences the value without a check, so it is called only once the slot is known to be
    // filled. The channel count has no guard of its own and relies on being filled together with
    // the sample rate, as in the lists above.
    auto number = [&](std::string_view id) { return std::get<NumberValue>(*value_of(id).value).value; };
    if (value_of("media.duration_s").value) {
      // Within a frame: a sample of PCM and FLAC, a video frame or an audio packet otherwise.
      bool sample_exact = entry->format == "wav" || entry->format == "flac";
      // One sample at 44100 Hz is about 23 µs. The wider 0.05 s covers a video frame of 0.04 s at
      // the test source's default 25 frames per second, and an AAC packet of about 0.023 s.
      EXPECT_NEAR(number("media.duration_s"), probe_number(probe["format"], "duration"),
                  sample_exact ? 1.0 / 44100 : 0.05);
    }
    if (value_of("media.sample_rate").value) {
      EXPECT_EQ(number("media.sample_rate"), probe_number(audio, "sample_rate"));
      EXPECT_EQ(number("media.channels"), probe_number(audio, "channels"));
    }
    if (value_of("media.created").value) {
      auto tags = probe["format"].value("tags", core::Json::object());
      auto probed = parse_iso_datetime(tags.value("creation_time", ""));
      ASSERT_TRUE(probed);
      // Both times are compared as seconds since 1970, so the way each side writes its date does
      // not matter.
      EXPECT_EQ(std::get<TimeValue>(*value_of("media.created").value).epoch_s, *probed);
    }
    if (value_of("media.codecs").value) {
      std::vector<std::string> probed;
      for (const auto& st : probe["streams"]) {
        // In MP4 and MOV files the reader gives the four-character sample entry, which ffprobe
        // calls the codec tag; for Matroska and WebM the codec name is the one to compare.
        std::string name = entry->format == "mkv" || entry->format == "webm" ? st.value("codec_name", "")
                                                                             : st.value("codec_tag_string", "");
        // Merges neighbouring repeats in the same way as the reader does, so both lists have the
        // same shape.
        if (probed.empty() || probed.back() != name) probed.push_back(name);
      }
      std::vector<std::string> read = std::get<ListValue>(*value_of("media.codecs").value).items;
      if (entry->format == "mkv" || entry->format == "webm")
        for (auto& item : read) item = matroska_codecs.count(item) ? matroska_codecs.at(item) : "?" + item;
      EXPECT_EQ(read, probed);
    }
    if (value_of("media.frame_size").value) {
      EXPECT_EQ(std::get<TextValue>(*value_of("media.frame_size").value).text,
                std::to_string(video["width"].get<int>()) + "x" + std::to_string(video["height"].get<int>()));
    }
    if (value_of("media.position").value) {
      const auto& p = std::get<PointValue>(*value_of("media.position").value);
      // The tolerance leaves room for a location stored as 16.16 fixed point, whose step of
      // 1/65536 is about 0.000015 degrees.
      EXPECT_NEAR(p.lat, 51.5074, 1e-4);
      EXPECT_NEAR(p.lon, -0.1278, 1e-4);
    }
  }
}

}  // namespace
}  // namespace orv::studio
