/*
 * Checks how a walked byte structure becomes the image slots: which value each slot gets, which
 * bytes and part it cites, and which reason an empty slot gives. Most tests build the structure by
 * hand with structure_of and pass it straight to read_image_structure, so no image file is needed.
 * Tests that go through run_reader also see what the run itself adds, namely the status, the
 * message and the slots the reader left out. The last tests build image bytes and walk them first,
 * so cited ranges can be compared with the bytes themselves.
 */
#include "studio/readers/image_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "studio/structure/image_bytes.hpp"
#include "studio/structure/jpeg.hpp"
#include "studio/structure/png.hpp"
#include "support/reader_outputs.hpp"

namespace orv::studio {
namespace {

using namespace testing;
using orv::testing::field;
using orv::testing::slot;

// The "APP1 Exif" part is what makes the structure count as having an EXIF block, even with no
// EXIF field in it. Tests for a file without one must replace the parts.
Structure structure_of(std::vector<StructureField> fields, std::optional<std::string> note = std::nullopt) {
  Structure s;
  s.format = "jpeg";
  s.parts = {{0, std::nullopt, "SOI", "marker", 0, 2}, {1, std::nullopt, "APP1 Exif", "segment", 2, 500}};
  s.fields = std::move(fields);
  s.note = std::move(note);
  return s;
}

// Builds the expected sources of one field: its byte ranges, with the end exclusive, followed by
// its part once. A field at 16 with 4 bytes is cited as {16, 20}.
std::vector<Source> cites(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges, bool part = true) {
  std::vector<Source> sources;
  for (auto [start, end] : ranges) sources.push_back(BytesSource{start, end, std::nullopt});
  if (part) sources.push_back(PartSource{1});
  return sources;
}

// The path need not exist, since the values come from the structure and not from the file.
ReaderContext image_context(Structure s, std::string format = "jpeg") {
  ReaderContext c;
  c.path = "/ws/p.jpg";
  c.file.path = "p.jpg";
  c.file.kind = FileKind::Image;
  c.file.format = std::move(format);
  c.structure = std::make_shared<const Structure>(std::move(s));
  return c;
}

TEST(ImageReaderInfo, DescriptorAppliesAndInputs) {
  ImageReader reader;
  const ReaderInfo& info = reader.info();
  EXPECT_EQ(info.id, "image");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.kinds, std::vector<FileKind>{FileKind::Image});
  std::vector<std::string> ids;
  // Joins id, range and unit into one string, with "-" for no unit, so that a single comparison
  // covers all three and the order of the slots.
  for (const auto& s : info.slots) ids.push_back(s.id + ":" + s.range + ":" + s.unit.value_or("-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"image.width:number:px", "image.height:number:px",
                                           "image.bit_depth:number:-", "image.camera:text:-",
                                           "image.software:text:-", "image.taken:datetime:-",
                                           "image.position:point:-", "image.text:text:-"}));
  EXPECT_TRUE(info.slots.back().multivalued);

  ReaderContext c = image_context(structure_of({}));
  EXPECT_TRUE(reader.applies(c));
  // Only the kind changes here, which shows that it decides whether the reader applies, whatever
  // structure the context holds.
  c.file.kind = FileKind::Video;
  EXPECT_FALSE(reader.applies(c));

  // The same bytes walked as another format make another run.
  EXPECT_EQ(reader.inputs(image_context(structure_of({}), "png")), inputs_digest({"png"}));
  EXPECT_NE(reader.inputs(image_context(structure_of({}), "png")), reader.inputs(image_context(structure_of({}))));
}

TEST(ImageReaderRun, PngWithoutExif) {
  // The offsets follow the start of a PNG: the 8-byte signature, then the length and type of IHDR,
  // which put the width at 16, the height at 20 and the bit depth at 24.
  Structure s = structure_of({field("image.width", 640, std::nullopt, 16, 4),
                              field("image.height", 480, std::nullopt, 20, 4),
                              field("image.bit_depth", 8, std::nullopt, 24, 1),
                              field("image.text", 0, "Comment: Hello", 41, 13),
                              field("image.text", 0, "Title: Caf\u00e9", 66, 10)});
  s.format = "png";
  // These parts hold no EXIF block, so the four slots fed by EXIF must say that the block is
  // absent, not that a field is.
  s.parts = {{0, std::nullopt, "IHDR", "chunk", 8, 33}, {1, std::nullopt, "tEXt", "chunk", 33, 500}};
  ReaderOutput out = read_image_structure(s);
  EXPECT_EQ(out.status, RunStatus::Done);
  EXPECT_FALSE(out.message);
  std::vector<std::string> order;
  for (const auto& v : out.values) order.push_back(v.slot);
  // The reader gives its values in the order of its descriptor, includes the empty ones, and
  // repeats image.text once for each text field.
  EXPECT_EQ(order, (std::vector<std::string>{"image.width", "image.height", "image.bit_depth", "image.camera",
                                             "image.software", "image.taken", "image.position", "image.text",
                                             "image.text"}));
  const SlotValue& width = *slot(out, "image.width");
  EXPECT_EQ(width.value, Value(NumberValue{640, "px"}));
  EXPECT_EQ(width.basis, Basis::Supplied);
  EXPECT_EQ(width.depth, 1u);
  EXPECT_EQ(width.sources, cites({{16, 20}}));
  EXPECT_EQ(slot(out, "image.bit_depth")->value, Value(NumberValue{8, std::nullopt}));
  for (std::string_view id : {"image.camera", "image.software", "image.taken", "image.position"})
    EXPECT_EQ(*slot(out, id), empty_slot_value(id, "", "the file carries no EXIF block")) << id;
  // Seven single-valued slots come first, so the two texts stand at 7 and 8.
  EXPECT_EQ(out.values[7].value, Value(TextValue{"Comment: Hello"}));
  EXPECT_EQ(out.values[8].value, Value(TextValue{"Title: Caf\u00e9"}));
  // The range counts bytes in the file, not in the text: "Title", a NUL and four Latin-1 letters
  // take 10 bytes, from 66 to 76, though the text shown is longer.
  EXPECT_EQ(out.values[8].sources, cites({{66, 76}}));
}

TEST(ImageReaderRun, PartialExifBlock) {
  // With the block present and only the make in it, the other EXIF slots get a reason that speaks
  // of a missing field. The position has a wording of its own.
  Structure s = structure_of({field("exif.make", 0, "Acme", 100, 5)});
  ReaderOutput out = read_image_structure(s);
  EXPECT_EQ(slot(out, "image.camera")->value, Value(TextValue{"Acme"}));
  EXPECT_EQ(slot(out, "image.camera")->sources, cites({{100, 105}}));
  EXPECT_EQ(*slot(out, "image.software"), empty_slot_value("image.software", "", "the EXIF block has no such field"));
  EXPECT_EQ(*slot(out, "image.taken"), empty_slot_value("image.taken", "", "the EXIF block has no such field"));
  EXPECT_EQ(*slot(out, "image.position"),
            empty_slot_value("image.position", "", "the EXIF block has no GPS position"));
  EXPECT_EQ(slot(out, "image.width"), nullptr);  // left to the run's completion
}

TEST(ImageReaderRun, CameraJoinsMakeAndModel) {
  struct Case {
    std::vector<StructureField> fields;
    std::string camera;
    std::vector<Source> sources;
  };
  // An empty make adds neither text nor a leading space, yet its bytes are still cited along with
  // the model's. The part follows each field's range, so it appears twice when two fields are
  // joined.
  const std::vector<Case> cases = {
      {{field("exif.make", 0, "Acme", 100, 5), field("exif.model", 0, "Cam 9", 110, 6)}, "Acme Cam 9",
       {BytesSource{100, 105, std::nullopt}, PartSource{1}, BytesSource{110, 116, std::nullopt}, PartSource{1}}},
      {{field("exif.model", 0, "Cam 9", 110, 6)}, "Cam 9", cites({{110, 116}})},
      {{field("exif.make", 0, "", 100, 1), field("exif.model", 0, "Cam 9", 110, 6)}, "Cam 9",
       {BytesSource{100, 101, std::nullopt}, PartSource{1}, BytesSource{110, 116, std::nullopt}, PartSource{1}}},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_image_structure(structure_of(c.fields));
    EXPECT_EQ(slot(out, "image.camera")->value, Value(TextValue{c.camera}));
    EXPECT_EQ(slot(out, "image.camera")->sources, c.sources) << c.camera;
  }
}

TEST(ImageReaderRun, TakenWithAndWithoutOffset) {
  const StructureField dto = field("exif.datetime_original", 0, "2024:05:01 12:34:56", 200, 20);
  const StructureField offset = field("exif.offset_time_original", 0, "+02:00", 230, 7);

  ReaderOutput with = read_image_structure(structure_of({dto, offset}));
  const SlotValue& taken = *slot(with, "image.taken");
  // 12:34:56 at +02:00 is 10:34:56 UTC. Midnight of that day is 1714521600, and 38096 seconds
  // later is 1714559696.
  EXPECT_EQ(taken.value, time_value(1714559696));
  EXPECT_EQ(std::get<TimeValue>(*taken.value).iso, "2024-05-01T10:34:56Z");
  EXPECT_EQ(taken.detail, "2024:05:01 12:34:56 at offset +02:00");
  EXPECT_EQ(taken.sources, (std::vector<Source>{BytesSource{200, 220, std::nullopt}, PartSource{1},
                                                BytesSource{230, 237, std::nullopt}, PartSource{1}}));

  struct Case {
    std::vector<StructureField> fields;
    std::string text;
  };
  // Each row lacks something needed for a moment in UTC: the offset field, a real date, an offset
  // that can be parsed, or any text in the offset field. The time then stays as text, and an
  // offset that was not used is not cited.
  const std::vector<Case> local = {
      {{dto}, "2024:05:01 12:34:56"},
      {{field("exif.datetime_original", 0, "0000:00:00 00:00:00", 200, 20), offset}, "0000:00:00 00:00:00"},
      {{dto, field("exif.offset_time_original", 0, "local", 230, 6)}, "2024:05:01 12:34:56"},
      {{dto, StructureField{"exif.offset_time_original", 0, std::nullopt, {{230, 237}}, 1u}}, "2024:05:01 12:34:56"},
  };
  for (const auto& c : local) {
    ReaderOutput out = read_image_structure(structure_of(c.fields));
    const SlotValue& v = *slot(out, "image.taken");
    EXPECT_EQ(v.value, Value(TextValue{c.text}));
    EXPECT_EQ(v.detail, "the camera's local time; EXIF records no offset here");
    EXPECT_EQ(v.sources, cites({{200, 220}})) << c.text;
  }
}

TEST(ImageReaderRun, PositionAndItsRange) {
  // The four ranges stand for the two references and the two coordinates; with the part they make
  // the five sources counted below.
  StructureField gps{"exif.gps", 48.8566, "48.8566,-2.3522", {{300, 302}, {310, 334}, {340, 342}, {350, 374}}, 1u};
  ReaderOutput out = read_image_structure(structure_of({gps}));
  const SlotValue& v = *slot(out, "image.position");
  EXPECT_EQ(v.value, Value(PointValue{48.8566, -2.3522}));
  EXPECT_EQ(v.sources.size(), 5u);

  // Each text breaks one limit on one side. Only the text changes while the number stays at
  // 48.8566, so the check must go by the text.
  for (std::string text : {"91,10", "-90.5,0", "10,180.25", "10,-200"}) {
    gps.text = text;
    ReaderOutput bad = read_image_structure(structure_of({gps}));
    EXPECT_EQ(*slot(bad, "image.position"),
              empty_slot_value("image.position", "", "the EXIF GPS position is out of range"))
        << text;
  }
  // The limits themselves are still valid positions.
  gps.text = "90,-180";
  EXPECT_EQ(slot(read_image_structure(structure_of({gps})), "image.position")->value,
            Value(PointValue{90, -180}));
}

TEST(ImageReaderRun, NoteWithoutValuesMakesTheRunUnavailable) {
  Structure s;
  s.format = "gif";
  // A note with no value read beside it becomes the message of the run and the reason of all eight
  // slots.
  s.note = "the byte structure of gif files is not read";
  orv::studio::Run run = run_reader(ImageReader(), image_context(s, "gif"));
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, "the byte structure of gif files is not read");
  ASSERT_EQ(run.values.size(), 8u);
  for (const auto& v : run.values) {
    EXPECT_EQ(v.state, SlotState::Empty);
    EXPECT_EQ(v.reason, "the byte structure of gif files is not read");
    EXPECT_EQ(v.reader, "image");
  }

  // With a width read before the walk stopped, the run is done.
  Structure partial = structure_of({field("image.width", 64, std::nullopt, 7, 2)}, "expected a marker at byte 90");
  orv::studio::Run done = run_reader(ImageReader(), image_context(partial));
  EXPECT_EQ(done.status, RunStatus::Done);
  // Once a value has been read, the note no longer reaches the message, and slots without a value
  // get the general reason instead of the note.
  EXPECT_FALSE(done.message);
  for (const auto& v : done.values)
    if (v.slot == "image.height") { EXPECT_EQ(v.reason, "the reader found nothing for this slot in the file"); }
}

TEST(ImageReaderRun, WalkedJpegEndToEnd) {
  // There is no model in this block, so the camera is the make alone. The local time has an offset
  // west of Greenwich, and the latitude has a fraction in its seconds.
  TiffBuilder t(true);
  t.ifd0 = {t.ascii(0x010F, "Acme"), t.ascii(0x0131, "fw 2")};
  t.exif = {t.ascii(0x9003, "2024:05:01 12:34:56"), t.ascii(0x9011, "-03:30")};
  t.gps = {t.ascii(1, "S"), t.rationals(2, {{33, 1}, {51, 1}, {3600, 100}}), t.ascii(3, "E"),
           t.rationals(4, {{151, 1}, {12, 1}, {0, 1}})};
  std::string bytes = kSoi + jpeg_exif_app1(t.build()) + jpeg_segment(0xFE, "a comment") + jpeg_sof(0xC0, 320, 200) +
                      jpeg_sos() + "\x01\x02" + kEoi;
  Structure s;
  s.format = "jpeg";
  // The walk must succeed before the reader runs, because everything checked below comes from the
  // fields it records.
  ASSERT_TRUE(jpeg_structure(s, core::ByteReader(bytes)).ok());
  orv::studio::Run run = run_reader(ImageReader(), image_context(s));
  ASSERT_EQ(run.status, RunStatus::Done);
  // emplace keeps the first value of a slot and ignores later ones. That is enough here, as the
  // file has a single comment.
  std::map<std::string, const SlotValue*> by_slot;
  for (const auto& v : run.values) by_slot.emplace(v.slot, &v);
  EXPECT_EQ(by_slot["image.width"]->value, Value(NumberValue{320, "px"}));
  EXPECT_EQ(by_slot["image.camera"]->value, Value(TextValue{"Acme"}));
  EXPECT_EQ(by_slot["image.software"]->value, Value(TextValue{"fw 2"}));
  // 12:34:56 at -03:30 is 16:04:56 UTC, five and a half hours after the 10:34:56 UTC that the base
  // number stands for.
  EXPECT_EQ(by_slot["image.taken"]->value, time_value(1714559696 + 5.5 * 3600));
  // The seconds are stored as 3600/100, which is 36. The sums are written out because the
  // comparison has no tolerance, and a rounded decimal could differ in the last bit.
  EXPECT_EQ(by_slot["image.position"]->value, Value(PointValue{-(33.0 + 51.0 / 60.0 + 36.0 / 3600.0), 151.0 + 12.0 / 60.0 + 0.0 / 3600.0}));
  EXPECT_EQ(by_slot["image.text"]->value, Value(TextValue{"a comment"}));
  // Every cited byte range lies in the file, and the EXIF ones in the APP1 segment.
  for (const auto& v : run.values)
    for (const auto& src : v.sources)
      if (auto b = std::get_if<BytesSource>(&src)) {
        EXPECT_LE(b->end, bytes.size()) << v.slot;
        // Reading the cited bytes back shows that the offset counts from the start of the file and
        // not from the start of the TIFF data.
        if (v.slot == "image.camera") { EXPECT_EQ(bytes.substr(b->start, 4), "Acme"); }
      }
}

// An EXIF block that holds only tags the walker does not record (here the
// orientation) is still an EXIF block; so is a PNG eXIf chunk.
TEST(ImageReaderRun, AnExifBlockWithoutRecordedTags) {
  TiffBuilder t(true);
  t.ifd0 = {t.long_value(0x0112, 1)};
  struct Case {
    const char* name;
    std::string bytes;
    bool jpeg;
  };
  // The second row has no TIFF data at all after the EXIF header. It still counts as a block, so
  // its reasons are the same as for a block with unrecorded tags.
  const std::vector<Case> cases = {
      {"jpeg", kSoi + jpeg_exif_app1(t.build()) + jpeg_sof(0xC0, 8, 8) + jpeg_sos() + kEoi, true},
      {"jpeg, empty TIFF data", kSoi + jpeg_exif_app1("") + jpeg_sof(0xC0, 8, 8) + jpeg_sos() + kEoi, true},
      {"png", kPngSignature + png_ihdr(1, 1, 8) + png_chunk("eXIf", t.build()) + png_chunk("IEND", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Structure s;
    s.format = c.jpeg ? "jpeg" : "png";
    ASSERT_TRUE((c.jpeg ? jpeg_structure(s, core::ByteReader(c.bytes)) : png_structure(s, core::ByteReader(c.bytes)))
                    .ok());
    ReaderOutput out = read_image_structure(s);
    for (std::string_view id : {"image.camera", "image.software", "image.taken"})
      EXPECT_EQ(*slot(out, id), empty_slot_value(id, "", "the EXIF block has no such field")) << id;
    EXPECT_EQ(*slot(out, "image.position"),
              empty_slot_value("image.position", "", "the EXIF block has no GPS position"));
  }
}

// Encoders close a comment as a C string: the NULs are neither text nor cited.
TEST(ImageReaderRun, AJpegCommentEndsBeforeItsNuls) {
  // The length is given so that both NULs enter the segment; a C string would stop at "hello".
  const std::string head = kSoi + jpeg_segment(0xFE, std::string("hello\0\0", 7));
  // A comment made of a single NUL still gives a value, with empty text, so two texts are expected
  // below.
  const std::string bytes = head + jpeg_segment(0xFE, std::string("\0", 1)) + jpeg_sof(0xC0, 8, 8) + jpeg_sos() + kEoi;
  Structure s;
  s.format = "jpeg";
  ASSERT_TRUE(jpeg_structure(s, core::ByteReader(bytes)).ok());
  ReaderOutput out = read_image_structure(s);
  std::vector<const SlotValue*> texts;
  for (const auto& v : out.values)
    if (v.slot == "image.text") texts.push_back(&v);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->value, Value(TextValue{"hello"}));
  const auto& range = std::get<BytesSource>(texts[0]->sources.front());
  // The cited range stops with the last letter, which leaves the two NULs outside it.
  EXPECT_EQ(bytes.substr(range.start, range.end - range.start), "hello");
  EXPECT_EQ(texts[1]->value, Value(TextValue{""}));
}

}  // namespace
}  // namespace orv::studio
