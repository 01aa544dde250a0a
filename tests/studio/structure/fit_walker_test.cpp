/*
 * Builds small FIT files in memory with FitWriter, walks them through the local walk() and
 * compares the parts, the fields and the byte ranges they cite with values worked out by hand.
 * Offsets are taken from the writer between calls, so expected ranges follow the bytes as they are
 * laid down. parts_labelled() and named() return pointers into the walked Structure, which has to
 * stay alive and unchanged while they are read. Damaged files are checked both for the error text
 * and for what had been collected before it.
 */
#include "studio/structure/fit_walker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../ingest/fit/fit_writer.hpp"
#include "core/number_text.hpp"

namespace orv::studio {
namespace {

using ingest::testing::FitWriter;
using ingest::testing::s32;

constexpr uint8_t kUint8 = 0x00;
constexpr uint8_t kUint16 = 0x84;
constexpr uint8_t kSint32 = 0x85;
constexpr uint8_t kUint32 = 0x86;
constexpr uint8_t kUint32z = 0x8C;
// Shifts raw FIT seconds to the time base of the expected values: a stored 1000 must come out as
// 631066600.
constexpr double kEpoch = 631065600;

struct Walked {
  Structure s;
  core::Result<void> result;
};

// The structure comes back even when the walk fails, because fit_structure fills w.s in place and
// reports separately through result; the error tests depend on that.
Walked walk(const std::vector<uint8_t>& bytes) {
  Walked w{Structure{}, {}};
  w.s.format = "fit";
  w.result = fit_structure(w.s, core::ByteReader(std::span<const uint8_t>(bytes)));
  return w;
}

std::vector<const StructurePart*> parts_labelled(const Structure& s, std::string_view label) {
  std::vector<const StructurePart*> out;
  for (const auto& p : s.parts)
    if (p.label == label) out.push_back(&p);
  return out;
}

std::vector<const StructureField*> named(const Structure& s, std::string_view name) {
  std::vector<const StructureField*> out;
  for (const auto& f : s.fields)
    if (f.name == name) out.push_back(&f);
  return out;
}

// A record message layout: timestamp, latitude, longitude.
FitWriter& define_record(FitWriter& w, uint8_t local = 0, uint8_t architecture = 0) {
  return w.define(local, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}}, {}, architecture);
}

TEST(FitWalker, HeaderPartsForBothHeaderSizes) {
  for (uint8_t h : {uint8_t{12}, uint8_t{14}}) {
    SCOPED_TRACE(int(h));
    auto w = walk(FitWriter(h).finish());
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    std::vector<std::string> labels;
    for (const auto& p : w.s.parts) labels.push_back(p.label);
    std::vector<std::string> want = {"file header", "header size", "protocol version", "profile version",
                                     "data size",   "\".FIT\""};
    if (h == 14) want.push_back("header CRC");
    want.push_back("file CRC");
    EXPECT_EQ(labels, want);
    EXPECT_EQ(w.s.parts[0], (StructurePart{0, std::nullopt, "file header", "header", 0, h}));
    EXPECT_EQ(w.s.parts[5], (StructurePart{5, 0, "\".FIT\"", "field", 8, 12}));
    if (h == 14) { EXPECT_EQ(w.s.parts[6], (StructurePart{6, 0, "header CRC", "field", 12, 14})); }
    // Data size 0: the CRC sits right after the header.
    EXPECT_EQ(w.s.parts.back(), (StructurePart{uint32_t(w.s.parts.size() - 1), std::nullopt, "file CRC", "crc", h,
                                               uint64_t(h) + 2}));
    EXPECT_TRUE(w.s.fields.empty());
  }
}

TEST(FitWalker, NoCrcPartWithoutTheTwoBytes) {
  auto w = walk(FitWriter(14).finish(false));
  ASSERT_TRUE(w.result.ok());
  EXPECT_TRUE(parts_labelled(w.s, "file CRC").empty());
}

TEST(FitWalker, DefinitionAndDataParts) {
  FitWriter fw(14);
  define_record(fw);
  size_t def_end = fw.offset();
  // Coordinates are fractions of a half circle in 31 bits: 536870912 * 180 / 2^31 is 45 and
  // -1073741824 gives -90. Both are exact in double, so the checks can compare for equality.
  fw.data(0, {uint64_t{1000}, s32(536870912), s32(-1073741824)});
  auto bytes = fw.finish();
  auto w = walk(bytes);
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  auto defs = parts_labelled(w.s, "definition: record (local 0)");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0]->kind, "definition");
  EXPECT_EQ(defs[0]->start, 14u);
  EXPECT_EQ(defs[0]->end, def_end);
  auto data = parts_labelled(w.s, "data: record");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]->kind, "message");
  EXPECT_EQ(data[0]->start, def_end);
  EXPECT_EQ(data[0]->end, def_end + 13);
  EXPECT_FALSE(data[0]->parent);

  auto ts = named(w.s, "fit.record.timestamp");
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0]->value, 1000 + kEpoch);
  // An ordinary timestamp carries no text; the text marks a time rebuilt from a compressed header.
  EXPECT_FALSE(ts[0]->text);
  EXPECT_EQ(ts[0]->ranges, (std::vector<FieldRange>{{def_end + 1, def_end + 5}}));
  EXPECT_EQ(ts[0]->part, data[0]->id);

  auto pos = named(w.s, "fit.record.position");
  ASSERT_EQ(pos.size(), 1u);
  // One field stands for the pair: value keeps the latitude alone, text holds both, and the two
  // ranges cite latitude and then longitude.
  EXPECT_EQ(pos[0]->value, 45);
  EXPECT_EQ(pos[0]->text, "45,-90");
  EXPECT_EQ(pos[0]->ranges, (std::vector<FieldRange>{{def_end + 5, def_end + 9}, {def_end + 9, def_end + 13}}));
  EXPECT_EQ(pos[0]->part, data[0]->id);
}

// 0x7FFFFFFF marks an invalid sint32, and one invalid coordinate drops the whole position. The
// message's timestamp is unaffected, so two of those remain.
TEST(FitWalker, InvalidCoordinatesGiveNoPosition) {
  FitWriter fw;
  define_record(fw);
  fw.data(0, {uint64_t{1000}, s32(0x7FFFFFFF), s32(100)});
  fw.data(0, {uint64_t{1001}, s32(100), s32(0x7FFFFFFF)});
  auto w = walk(fw.finish());
  EXPECT_TRUE(named(w.s, "fit.record.position").empty());
  EXPECT_EQ(named(w.s, "fit.record.timestamp").size(), 2u);
}

TEST(FitWalker, PositionTextIsShortestDecimal) {
  FitWriter fw;
  define_record(fw);
  int32_t lat = 561970000, lon = 101420000;
  fw.data(0, {uint64_t{5}, s32(lat), s32(lon)});
  auto w = walk(fw.finish());
  auto pos = named(w.s, "fit.record.position");
  ASSERT_EQ(pos.size(), 1u);
  double la = lat * 180.0 / 2147483648.0, lo = lon * 180.0 / 2147483648.0;
  EXPECT_EQ(pos[0]->value, la);
  EXPECT_EQ(pos[0]->text, core::shortest_positional(la) + "," + core::shortest_positional(lo));
  EXPECT_EQ(pos[0]->text->find('e'), std::string::npos);
}

// Byte order is a property of the definition and governs the data messages that use it, so the
// inputs must give the same values as with architecture 0. Read the wrong way round, 1000
// (0x000003E8) would become 0xE8030000.
TEST(FitWalker, BigEndianDefinitionsAreReadBigEndian) {
  FitWriter fw;
  define_record(fw, 0, 1);
  fw.data(0, {uint64_t{1000}, s32(536870912), s32(-1073741824)});
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  ASSERT_EQ(named(w.s, "fit.record.timestamp").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.record.timestamp")[0]->value, 1000 + kEpoch);
  ASSERT_EQ(named(w.s, "fit.record.position").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.record.position")[0]->text, "45,-90");
  EXPECT_EQ(parts_labelled(w.s, "definition: record (local 0)").size(), 1u);
}

// A compressed header carries only the low five bits of the time, completed from the last known
// one. The stamp 1000 is 992 + 8: offset 10 is not below 8 and gives 992 + 10 = 1002, while offset
// 5 is below it, so the bits have wrapped and the result is 992 + 32 + 5 = 1029.
TEST(FitWalker, CompressedTimestamps) {
  struct Case {
    uint8_t offset;
    double want;
  };
  for (Case c : {Case{5, 1029}, Case{10, 1002}}) {
    SCOPED_TRACE(int(c.offset));
    FitWriter fw;
    fw.define(0, 20, {{253, 4, kUint32}});
    fw.define(1, 20, {{3, 1, kUint8}});
    fw.data(0, {uint64_t{1000}});
    size_t at = fw.offset();
    fw.compressed(1, c.offset, {uint64_t{120}});
    auto w = walk(fw.finish());
    ASSERT_TRUE(w.result.ok()) << w.result.error();
    auto ts = named(w.s, "fit.record.timestamp");
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[1]->value, c.want + kEpoch);
    EXPECT_EQ(ts[1]->text, "compressed timestamp");
    EXPECT_EQ(ts[1]->ranges, (std::vector<FieldRange>{{at, at + 1}}));
  }
}

TEST(FitWalker, CompressedTimesChainAndFollowTheLastFullStamp) {
  FitWriter fw;
  fw.define(0, 20, {{253, 4, kUint32}});
  fw.define(1, 20, {{3, 1, kUint8}});
  fw.compressed(1, 3, {uint64_t{1}});  // no time known yet: no field
  fw.data(0, {uint64_t{1000}});        // low bits 8
  fw.compressed(1, 9, {uint64_t{1}});  // 1001
  fw.compressed(1, 2, {uint64_t{1}});  // rolled over: 1026
  fw.data(0, {uint64_t{2000}});
  fw.compressed(1, 17, {uint64_t{1}});  // 1984 + 17
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  std::vector<double> got;
  for (const auto* f : named(w.s, "fit.record.timestamp")) got.push_back(f->value - kEpoch);
  EXPECT_EQ(got, (std::vector<double>{1000, 1001, 1026, 2000, 2001}));
  // The first compressed message gets its part although no time could be worked out, hence six
  // parts against five timestamps.
  EXPECT_EQ(parts_labelled(w.s, "data: record").size(), 6u);
}

// 0xFFFFFFFF is the invalid uint32, so the timestamp in the payload counts as absent and the
// offset in the header is used: 992 + 12 = 1004.
TEST(FitWalker, InvalidTimestampFallsBackToTheCompressedTime) {
  FitWriter fw;
  fw.define(0, 20, {{253, 4, kUint32}});
  fw.data(0, {uint64_t{1000}});
  fw.compressed(0, 12, {uint64_t{0xFFFFFFFF}});
  auto w = walk(fw.finish());
  auto ts = named(w.s, "fit.record.timestamp");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[1]->value, 1004 + kEpoch);
  EXPECT_EQ(ts[1]->text, "compressed timestamp");
}

// 1000 is a valid uint16, yet a two-byte timestamp gives no field. Nor does it set the base for
// compressed headers, so the second message gets no time either.
TEST(FitWalker, ATwoByteTimestampIsNotUsable) {
  FitWriter fw;
  fw.define(0, 20, {{253, 2, kUint16}});
  fw.data(0, {uint64_t{1000}});
  fw.define(1, 20, {{3, 1, kUint8}});
  fw.compressed(1, 1, {uint64_t{1}});
  auto w = walk(fw.finish());
  EXPECT_TRUE(named(w.s, "fit.record.timestamp").empty());
}

// A local number is bound to its latest definition. Reading the second message with the first
// layout would take 5 bytes instead of 9 and treat the start of the elapsed time as a new record
// header.
TEST(FitWalker, ANewDefinitionReplacesTheOldOne) {
  FitWriter fw;
  fw.define(0, 20, {{253, 4, kUint32}});
  fw.data(0, {uint64_t{10}});
  fw.define(0, 18, {{253, 4, kUint32}, {7, 4, kUint32}});
  fw.data(0, {uint64_t{20}, uint64_t{3600500}});
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok());
  EXPECT_EQ(parts_labelled(w.s, "definition: session (local 0)").size(), 1u);
  auto session = parts_labelled(w.s, "data: session");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0]->end - session[0]->start, 9u);
  ASSERT_EQ(named(w.s, "fit.session.timestamp").size(), 1u);
  ASSERT_EQ(named(w.s, "fit.session.total_elapsed_time").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.session.total_elapsed_time")[0]->value, 3600.5);
}

TEST(FitWalker, FileIdFields) {
  FitWriter fw;
  fw.define(0, 0, {{1, 2, kUint16}, {2, 2, kUint16}, {3, 4, kUint32z}, {4, 4, kUint32}});
  size_t at = fw.offset();
  fw.data(0, {uint64_t{1}, uint64_t{3122}, uint64_t{123456}, uint64_t{1000000000}});
  // The four fields hold the invalid value of their type, which is 0 for the uint32z serial
  // number. The message still yields a part but no fields, so the lookups below find one entry
  // each.
  fw.data(0, {uint64_t{0xFFFF}, uint64_t{0xFFFF}, uint64_t{0}, uint64_t{0xFFFFFFFF}});
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok());
  auto m = named(w.s, "fit.file_id.manufacturer");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]->value, 1);
  EXPECT_FALSE(m[0]->text);
  EXPECT_EQ(m[0]->ranges, (std::vector<FieldRange>{{at + 1, at + 3}}));
  ASSERT_EQ(named(w.s, "fit.file_id.product").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.file_id.product")[0]->value, 3122);
  ASSERT_EQ(named(w.s, "fit.file_id.serial_number").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.file_id.serial_number")[0]->value, 123456);
  ASSERT_EQ(named(w.s, "fit.file_id.time_created").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.file_id.time_created")[0]->value, 1000000000 + kEpoch);
  EXPECT_EQ(parts_labelled(w.s, "data: file_id").size(), 2u);
}

TEST(FitWalker, SessionFields) {
  FitWriter fw;
  fw.define(0, 18, {{2, 4, kUint32}, {7, 4, kUint32}, {9, 4, kUint32}, {8, 4, kUint32}});
  size_t at = fw.offset();
  fw.data(0, {uint64_t{1000}, uint64_t{36000000}, uint64_t{4213456}, uint64_t{1}});
  fw.data(0, {uint64_t{0xFFFFFFFF}, uint64_t{0xFFFFFFFF}, uint64_t{0xFFFFFFFF}, uint64_t{1}});
  auto w = walk(fw.finish());
  auto start = named(w.s, "fit.session.start_time");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]->value, 1000 + kEpoch);
  EXPECT_EQ(start[0]->ranges, (std::vector<FieldRange>{{at + 1, at + 5}}));
  ASSERT_EQ(named(w.s, "fit.session.total_elapsed_time").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.session.total_elapsed_time")[0]->value, 36000);
  ASSERT_EQ(named(w.s, "fit.session.total_distance").size(), 1u);
  // Distance is stored in hundredths. 4213456 / 100 rounds to the same double as the literal,
  // which the exact comparison needs; multiplying by 0.01 need not.
  EXPECT_EQ(named(w.s, "fit.session.total_distance")[0]->value, 42134.56);
}

// A message number without a name of its own is spelled out, space included, and that spelling
// goes into part labels and field names alike.
TEST(FitWalker, UnlistedMessageNumbers) {
  EXPECT_EQ(fit_message_name(65), "message 65");
  EXPECT_EQ(fit_message_name(216), "time_in_zone");
  EXPECT_EQ(fit_message_name(0), "file_id");
  FitWriter fw;
  fw.define(3, 65, {{253, 4, kUint32}});
  fw.data(3, {uint64_t{7}});
  auto w = walk(fw.finish());
  EXPECT_EQ(parts_labelled(w.s, "definition: message 65 (local 3)").size(), 1u);
  EXPECT_EQ(parts_labelled(w.s, "data: message 65").size(), 1u);
  EXPECT_EQ(named(w.s, "fit.message 65.timestamp").size(), 1u);
}

TEST(FitWalker, DeveloperDataBelongsToTheMessage) {
  FitWriter fw;
  // The developer fields are 3 and 2 bytes wide, so a message takes 1 + 4 + 5 = 10 bytes. If they
  // were not counted, the walker would look for the next record header inside them and lose its
  // place.
  fw.define(0, 20, {{253, 4, kUint32}}, {{0, 3, 0}, {1, 2, 0}});
  size_t at = fw.offset();
  fw.data(0, {uint64_t{1}, uint64_t{2}, uint64_t{3}});
  fw.data(0, {uint64_t{2}, uint64_t{2}, uint64_t{3}});
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  auto data = parts_labelled(w.s, "data: record");
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]->start, at);
  EXPECT_EQ(data[0]->end, at + 1 + 4 + 5);
  EXPECT_EQ(data[1]->start, at + 10);
}

// A message that starts before the claimed data end is read whole, although it finishes two bytes
// beyond it, because its bytes are in the file.
TEST(FitWalker, ALastMessageCrossingTheDataEndIsTaken) {
  FitWriter fw(12);
  fw.define(0, 20, {{253, 4, kUint32}});
  fw.data(0, {uint64_t{1}});
  size_t body = fw.body_size();
  // The header claims two bytes fewer than written.
  auto w = walk(fw.finish(false, static_cast<uint32_t>(body - 2)));
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  EXPECT_EQ(named(w.s, "fit.record.timestamp").size(), 1u);
}

struct ErrorCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string error;
};

// The body follows a 14-byte header, which is why expected errors below speak of byte 14. No CRC
// is added, so a cut body really ends the file.
std::vector<uint8_t> with_body(std::vector<uint8_t> body) { return FitWriter(14).raw(std::move(body)).finish(false); }

TEST(FitWalker, ErrorsKeepWhatWasRead) {
  FitWriter cut;
  define_record(cut);
  cut.data(0, {uint64_t{1}, s32(1), s32(2)});
  size_t last = cut.offset();
  cut.data(0, {uint64_t{2}, s32(1), s32(2)});
  std::vector<uint8_t> cut_bytes = cut.finish(false);
  // Of the 13 bytes in the last message 10 remain. The error for that message is expected here,
  // not the one for a file shorter than its data size, which AFileShorterThanItsDataSize gets with
  // whole messages.
  cut_bytes.resize(cut_bytes.size() - 3);  // inside the last message; the header still claims all

  FitWriter compressed;
  size_t compressed_at = compressed.offset();
  compressed.raw({0x80 | (2 << 5) | 1});

  std::vector<uint8_t> short_header = FitWriter(14).finish(false);
  short_header[0] = 11;
  std::vector<uint8_t> big_header = FitWriter(14).finish(false);
  big_header[0] = 200;

  // In the raw bodies 0x40 starts a definition and 0x60 one with developer fields. For example,
  // "field definitions cut" announces two fields, which take six bytes, but only two bytes follow.
  std::vector<ErrorCase> cases = {
      {"tiny", {14, 0x20, 0, 0, 0, 0, 0, 0, '.', 'F', 'I'}, "shorter than a FIT header"},
      {"header below 12", short_header, "FIT header size out of range"},
      {"header beyond the file", big_header, "FIT header size out of range"},
      {"definition cut", with_body({0x40, 0, 0, 20}), "definition at byte 14 runs past the end"},
      {"field definitions cut", with_body({0x40, 0, 0, 20, 0, 2, 253, 4}), "definition at byte 14 runs past the end"},
      {"developer count cut", with_body({0x60, 0, 0, 20, 0, 1, 253, 4, 0x86}), "developer field count past the end"},
      {"developer fields cut", with_body({0x60, 0, 0, 20, 0, 0, 2, 0, 1}), "definition at byte 14 runs past the end"},
      {"data without definition", with_body({0x05, 1, 2}), "data message at byte 14 with no definition"},
      {"compressed without definition", compressed.finish(false),
       "compressed header at byte " + std::to_string(compressed_at) + " with no definition"},
      {"cut last message", cut_bytes, "data message at byte " + std::to_string(last) + " runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = walk(c.bytes);
    ASSERT_FALSE(w.result.ok());
    EXPECT_EQ(w.result.error(), c.error);
    EXPECT_TRUE(parts_labelled(w.s, "file CRC").empty());
  }
  // The cut file once more: the header, the first message and its timestamp survive the failure,
  // and the cut message leaves neither a part nor a timestamp.
  auto w = walk(cut_bytes);
  EXPECT_EQ(named(w.s, "fit.record.timestamp").size(), 1u);
  EXPECT_EQ(parts_labelled(w.s, "data: record").size(), 1u);
  EXPECT_EQ(parts_labelled(w.s, "file header").size(), 1u);
}

TEST(FitWalker, AFileShorterThanItsDataSize) {
  FitWriter fw;
  fw.define(0, 20, {{253, 4, kUint32}});
  fw.data(0, {uint64_t{1}});
  size_t body = fw.body_size();
  // The header claims ten bytes more than were written. The messages are whole, so they are still
  // read, and the shortfall is reported as the error.
  auto w = walk(fw.finish(false, static_cast<uint32_t>(body + 10)));
  ASSERT_FALSE(w.result.ok());
  EXPECT_EQ(w.result.error(), "the file is shorter than its header's data size");
  EXPECT_EQ(named(w.s, "fit.record.timestamp").size(), 1u);
  EXPECT_TRUE(parts_labelled(w.s, "file CRC").empty());
}

TEST(FitWalker, FieldsGoOnPastThePartLimit) {
  FitWriter fw;
  define_record(fw);
  const uint32_t records = 25000;
  // Enough messages to use up the part limit, which must stay below 25000 for the truncation
  // checks to hold. Latitudes run up to 500024999, well short of the invalid 2147483647, so each
  // record has a position.
  for (uint32_t i = 0; i < records; ++i) fw.data(0, {uint64_t{1000 + i}, s32(500000000 + int32_t(i)), s32(100)});
  auto w = walk(fw.finish());
  ASSERT_TRUE(w.result.ok()) << w.result.error();
  EXPECT_EQ(w.s.parts.size(), kStructurePartLimit);
  EXPECT_TRUE(w.s.truncated);
  auto ts = named(w.s, "fit.record.timestamp");
  auto pos = named(w.s, "fit.record.position");
  ASSERT_EQ(ts.size(), records);
  ASSERT_EQ(pos.size(), records);
  EXPECT_EQ(ts.back()->value, 1000 + records - 1 + kEpoch);
  // Past the limit the walk still collects fields, but they have no part to refer to.
  EXPECT_FALSE(ts.back()->part);
  EXPECT_FALSE(pos.back()->part);
  EXPECT_TRUE(ts.front()->part);
}

}  // namespace
}  // namespace orv::studio
