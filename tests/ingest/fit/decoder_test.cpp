/*
 * Builds small FIT byte streams with FitWriter, runs them through decode_fit and finish_activity,
 * and compares the fixes, series, file facts and error texts with values worked out by hand.
 * Stream tests go through decode(), which gives each run its own ActivityBuilder, so nothing
 * carries over between cases; error_of() takes the same path and keeps only the error text. Writer
 * calls depend on order: define() has to precede data() or compressed() on the same local number,
 * because the field sizes and byte order come from it. The rules for compressed times, vendors and
 * sensors are also called directly, without a file.
 */
#include "ingest/fit/decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ingest/fit/fit_writer.hpp"
#include "ingest/fit/records.hpp"

using namespace orv::ingest;
using namespace orv::ingest::testing;

namespace {

constexpr uint8_t kEnum = 0x00, kSint8 = 0x01, kUint8 = 0x02, kString = 0x07, kUint16 = 0x84, kSint32 = 0x85,
                  kUint32 = 0x86;
// Added to a raw FIT timestamp to get the decoder's time, so raw 1000 becomes 631066600. Whole
// seconds of this size are exact in a double, which is why times are compared with EXPECT_EQ.
constexpr double kEpoch = 631065600;

// Scales degrees so that 180 would be 2^31: 45 becomes 536870912 and -90 becomes -1073741824. One
// step is about 8.4e-8 degrees, so rounded coordinates such as 47.6 need the 1e-7 tolerance used
// below. The input must stay under 180, since 2^31 does not fit in int32_t.
uint64_t semicircles(double degrees) { return s32(static_cast<int32_t>(std::lround(degrees * 2147483648.0 / 180))); }

struct Decoded {
  orv::core::Result<FitFileFacts> facts;
  FinishedActivity activity;
};

// The builder is finished even when decode_fit fails, so a test has to check facts before it
// relies on the activity.
Decoded decode(const std::vector<uint8_t>& bytes) {
  ActivityBuilder builder;
  auto facts = decode_fit(bytes, builder);
  return {std::move(facts), finish_activity(std::move(builder))};
}

// A successful decode gives a marker text instead of an error, so a case that expected a failure
// shows a readable mismatch.
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto d = decode(bytes);
  return d.facts ? std::string("(decoded)") : d.facts.error();
}

// timestamp, latitude, longitude, altitude, heart rate
FitWriter& define_record(FitWriter& w, uint8_t local = 0, uint8_t architecture = 0) {
  // The fields take 4 + 4 + 4 + 2 + 1 = 15 bytes, so a data message is 16 bytes with its header
  // byte and this definition is 21. The truncation tests count on these sizes.
  return w.define(local, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {2, 2, kUint16}, {3, 1, kUint8}},
                  {}, architecture);
}

// Values are matched by position, so their order must follow define_record. alt_raw is the stored
// form (metres + 500) * 5: 2500 stands for 0 m and 3000 for 100 m.
FitWriter& record(FitWriter& w, uint32_t t, double lat, double lon, uint16_t alt_raw, uint8_t hr, uint8_t local = 0) {
  return w.data(local, {uint64_t{t}, semicircles(lat), semicircles(lon), uint64_t{alt_raw}, uint64_t{hr}});
}

// A quantity without a series gives an empty vector, so a test can state "no readings" without
// first looking the series up.
std::vector<double> times_of(const FinishedActivity& a, Quantity q) {
  auto it = a.series.find(q);
  return it == a.series.end() ? std::vector<double>{} : it->second.times;
}
std::vector<double> values_of(const FinishedActivity& a, Quantity q) {
  auto it = a.series.find(q);
  return it == a.series.end() ? std::vector<double>{} : it->second.values;
}

}  // namespace

// The writer adds a header CRC only from 14 bytes on, so the same records begin at byte 12 in one
// pass and byte 14 in the other. Both must decode alike.
TEST(FitDecoder, ReadsRecordsAfterTwelveAndFourteenByteHeaders) {
  for (uint8_t header : {uint8_t{12}, uint8_t{14}}) {
    // Without the cast, a uint8_t would be streamed as a character rather than a number.
    SCOPED_TRACE(int(header));
    FitWriter w(header);
    define_record(w);
    record(w, 1000, 47.5, 8.25, 3000, 120);
    record(w, 1001, 47.6, 8.5, 2500, 121);
    auto d = decode(w.finish());
    ASSERT_TRUE(d.facts) << d.facts.error();
    ASSERT_EQ(d.activity.fixes.size(), 2u);
    const Fix& first = d.activity.fixes[0];
    EXPECT_EQ(first.time, 1000 + kEpoch);
    EXPECT_NEAR(first.lat, 47.5, 1e-7);
    EXPECT_NEAR(first.lon, 8.25, 1e-7);
    EXPECT_EQ(first.altitude, 100.0);  // 3000 / 5 - 500
    EXPECT_EQ(first.hdop, std::nullopt);
    EXPECT_EQ(d.activity.fixes[1].altitude, 0.0);  // 2500 gives 0 m
    EXPECT_EQ(values_of(d.activity, Quantity::heart_rate), (std::vector<double>{120, 121}));
  }
}

// All cases but the first change one byte of a file that is otherwise good, so only that byte can
// be the reason for the refusal. A header size out of range is reported with the same text as a
// wrong signature.
TEST(FitDecoder, RefusesBadHeaders) {
  auto good = [] {
    FitWriter w(14);
    define_record(w);
    record(w, 1, 1, 1, 2500, 60);
    return w.finish();
  };
  // One byte less than the smallest header. The zeros carry no signature either, so the expected
  // text also fixes that the length is checked first.
  std::vector<uint8_t> short_file(11, 0);
  std::vector<uint8_t> small_header = good();
  small_header[0] = 11;
  std::vector<uint8_t> big_header = good();
  // The file has 14 + 21 + 16 + 2 = 53 bytes, so a header of 200 would end far beyond it.
  big_header[0] = 200;
  std::vector<uint8_t> lower_case = good();
  // The signature takes bytes 8 to 11, so byte 9 is its 'F'. The match is case sensitive.
  lower_case[9] = 'f';
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"fewer than 12 bytes", short_file, "shorter than the file header"},
      {"header size below 12", small_header, "missing .FIT signature"},
      {"header size past the end", big_header, "missing .FIT signature"},
      {"signature not .FIT", lower_case, "missing .FIT signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(c.bytes), c.want);
  }
}

TEST(FitDecoder, DataSizeBoundsTheRecordsAndCrcsAreNotRead) {
  FitWriter w(14);
  define_record(w);
  record(w, 10, 1, 2, 2500, 60);
  record(w, 11, 1, 2, 2500, 61);

  // The body is still written, but a declared size of 0 ends the records before the first message.
  // That is a valid empty file, not an error.
  auto zero = decode(w.finish(true, 0));
  ASSERT_TRUE(zero.facts);
  EXPECT_TRUE(zero.activity.fixes.empty());
  EXPECT_TRUE(zero.activity.series.empty());

  // A wrong file CRC and bytes after it change nothing.
  auto bytes = w.finish();
  auto reference = decode(bytes);
  bytes[bytes.size() - 1] ^= 0xFF;
  // 0x40 would open a definition message if it were read as a record, so running past the declared
  // size would end in a truncation error here.
  bytes.insert(bytes.end(), {0x40, 0x00, 0x01});
  auto tampered = decode(bytes);
  ASSERT_TRUE(tampered.facts);
  EXPECT_EQ(tampered.activity.fixes, reference.activity.fixes);

  // A data size beyond the file runs the records to its end, where a cut
  // message is named by the first byte of the field that did not fit.
  auto over = w.finish(false, 10000);
  size_t tail = over.size();
  // 0x00 is a data header for local type 0 and 0x01 the first of four timestamp bytes. With tail
  // at 14 + 21 + 2 * 16 = 67, the field that does not fit starts at byte 68, which is tail + 1.
  over.insert(over.end(), {0x00, 0x01});
  EXPECT_EQ(error_of(over), "truncated at byte " + std::to_string(tail + 1));
}

// The reported offset is where the unfinished field starts, not where the file ends. Keeping last
// + 12 bytes leaves three of the four longitude bytes, and the error names last + 9, where the
// longitude began.
TEST(FitDecoder, CutLastMessageNamesTheFirstByteThatDidNotFit) {
  FitWriter w(14);
  define_record(w);
  record(w, 10, 1, 2, 2500, 60);
  // Must be taken before the second record is written, because offset() gives the position of the
  // next byte: 14 + 21 + 16 = 51, the header byte of the message to be cut.
  size_t last = w.offset();
  record(w, 11, 1, 2, 2500, 61);
  auto full = w.finish(false);
  // Header byte, timestamp (4), latitude (4), longitude (4), altitude (2), heart rate (1).
  struct Case {
    size_t keep;
    size_t want;
  };
  for (auto [keep, want] : std::vector<Case>{{last + 1, last + 1},
                                             {last + 3, last + 1},
                                             {last + 5, last + 5},
                                             {last + 12, last + 9},
                                             {last + 15, last + 15}}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(keep));
    EXPECT_EQ(error_of(cut), "truncated at byte " + std::to_string(want));
  }
  // Nothing decoded before the error is kept by the caller, but the decoder
  // never reads past the cut either way.
  std::vector<uint8_t> whole(full.begin(), full.begin() + static_cast<long>(last + 16));
  // last + 16 keeps the header byte and all 15 field bytes, so the shortest uncut file has to
  // decode.
  EXPECT_TRUE(decode(whole).facts);
}

TEST(FitDecoder, CutDefinitionAndMissingDefinition) {
  FitWriter w(12);
  size_t def_at = w.offset();
  // Sixteen bytes with the header byte: the three-byte field entries start at def_at + 6 and
  // def_at + 9, the developer count is at def_at + 12 and its one entry at def_at + 13. Entries
  // are read whole, so a cut at def_at + 8 is reported at def_at + 6.
  w.define(0, 20, {{253, 4, kUint32}, {3, 1, kUint8}}, {{0, 1, 0}});
  auto full = w.finish(false);
  struct Case {
    size_t keep;
    size_t want;
  };
  // reserved, architecture, global number, field count, field 0, field 1, developer count, developer field
  for (auto [keep, want] : std::vector<Case>{{def_at + 1, def_at + 1},
                                             {def_at + 2, def_at + 2},
                                             {def_at + 4, def_at + 3},
                                             {def_at + 5, def_at + 5},
                                             {def_at + 8, def_at + 6},
                                             {def_at + 10, def_at + 9},
                                             {def_at + 12, def_at + 12},
                                             {def_at + 14, def_at + 13}}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(keep));
    // The header's data size still names the whole body; the file ends first.
    EXPECT_EQ(error_of(cut), "truncated at byte " + std::to_string(want));
  }

  FitWriter m(14);
  define_record(m);
  // A plain data header for local type 3. It goes in through raw() because data() would throw on a
  // local number that was never defined.
  m.raw({0x03});
  EXPECT_EQ(error_of(m.finish()), "data message without definition 3");
  FitWriter c(14);
  define_record(c);
  // This is 0xC4: compressed header, local type 2, time offset 4. Bit 0x40, which marks a
  // definition in a normal header, is set here as part of the local type, so the decoder has to
  // test the compressed bit 0x80 first.
  c.raw({0x80 | (2 << 5) | 4});
  EXPECT_EQ(error_of(c.finish()), "data message without definition 2");
}

TEST(FitDecoder, CompressedTimestampsRollOver) {
  // The offset replaces the low five bits of the last time, moving forward only. 1000 has 8 there,
  // so offset 10 gives 1002 and offset 5 wraps to 1000 + 29 = 1029; an equal offset adds nothing.
  EXPECT_EQ(fit_compressed_time(1000, 10), 1002u);
  EXPECT_EQ(fit_compressed_time(1002, 3), 1027u);
  EXPECT_EQ(fit_compressed_time(1000, 5), 1029u);
  EXPECT_EQ(fit_compressed_time(1000, 8), 1000u);
  EXPECT_EQ(fit_compressed_time(0xFFFFFFFFu, 0), 0u);  // unsigned 32-bit wrap

  FitWriter w(14);
  define_record(w, 0);
  w.define(1, 20, {{3, 1, kUint8}});  // heart rate only
  w.compressed(1, 7, {uint64_t{90}});  // no time known yet: dropped
  // Supplies the full time that the compressed messages after it build on: offset 10 gives 1002,
  // then offset 3 rolls over to 1027.
  record(w, 1000, 10, 20, 2500, 100);
  w.compressed(1, 10, {uint64_t{101}});
  w.compressed(1, 3, {uint64_t{102}});
  w.data(1, {uint64_t{103}});  // normal header without field 253: dropped
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts) << d.facts.error();
  EXPECT_EQ(times_of(d.activity, Quantity::heart_rate),
            (std::vector<double>{1000 + kEpoch, 1002 + kEpoch, 1027 + kEpoch}));
  EXPECT_EQ(values_of(d.activity, Quantity::heart_rate), (std::vector<double>{100, 101, 102}));
}

TEST(FitDecoder, TimestampOfAnyMessageFeedsCompressedHeaders) {
  FitWriter w(14);
  w.define(0, 21, {{253, 4, kUint32}, {0, 1, kEnum}});  // event
  w.define(1, 20, {{3, 1, kUint8}});
  w.data(0, {uint64_t{5000}, uint64_t{0}});
  // 5000 has 8 in its low five bits, so offset 9 means 5001. The time came from an event message,
  // which adds no reading of its own.
  w.compressed(1, 9, {uint64_t{77}});
  w.data(0, {uint64_t{0xFFFFFFFF}, uint64_t{0}});  // invalid: leaves the last time stamp
  // Counted from 5001, this is 5002. Had 0xFFFFFFFF been taken as the last time, the sum would
  // have wrapped to 10.
  w.compressed(1, 10, {uint64_t{78}});
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts);
  EXPECT_EQ(times_of(d.activity, Quantity::heart_rate), (std::vector<double>{5001 + kEpoch, 5002 + kEpoch}));
}

TEST(FitDecoder, BigAndLittleEndianDefinitionsReadTheSame) {
  std::vector<std::vector<Fix>> results;
  // The writer treats only architecture 1 as big-endian and writes 2 as little-endian, so the last
  // pass checks that the decoder also reads other values as little-endian.
  for (uint8_t arch : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int(arch));
    FitWriter w(14);
    define_record(w, 0, arch);
    record(w, 123456, -33.9, 151.2, 3105, 150);
    auto d = decode(w.finish());
    ASSERT_TRUE(d.facts) << d.facts.error();
    ASSERT_EQ(d.activity.fixes.size(), 1u);
    EXPECT_EQ(d.activity.fixes[0].time, 123456 + kEpoch);
    EXPECT_NEAR(d.activity.fixes[0].lat, -33.9, 1e-7);
    EXPECT_EQ(d.activity.fixes[0].altitude, 121.0);
    EXPECT_EQ(values_of(d.activity, Quantity::heart_rate), std::vector<double>{150});
    results.push_back(d.activity.fixes);
  }
  // No tolerance here: the same raw integers have to give identical doubles whatever the byte
  // order.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);

  // A big-endian global number is read big-endian: bytes 00 14 are record (20).
  FitWriter be(14);
  be.define(0, 20, {{253, 4, kUint32}, {3, 1, kUint8}}, {}, 1);
  be.data(0, {uint64_t{7}, uint64_t{88}});
  auto bytes = be.finish();
  // The definition starts at byte 14 with its header, reserved and architecture bytes, which puts
  // the global number at 14 + 3. Read little-endian, it would be 0x1400, or 5120.
  EXPECT_EQ(bytes[14 + 3], 0x00);
  EXPECT_EQ(bytes[14 + 4], 0x14);
  EXPECT_EQ(values_of(decode(bytes).activity, Quantity::heart_rate), std::vector<double>{88});
}

TEST(FitDecoder, LaterDefinitionChangesOnlyLaterMessages) {
  FitWriter w(14);
  w.define(0, 20, {{253, 4, kUint32}, {3, 1, kUint8}});
  w.data(0, {uint64_t{1}, uint64_t{100}});
  // Reuses local type 0 with power placed before heart rate. Under the old layout the low byte of
  // 250 would be read as the heart rate, so 110 comes out only if the new definition has taken
  // over.
  w.define(0, 20, {{253, 4, kUint32}, {7, 2, kUint16}, {3, 1, kUint8}});
  w.data(0, {uint64_t{2}, uint64_t{250}, uint64_t{110}});
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts);
  EXPECT_EQ(values_of(d.activity, Quantity::heart_rate), (std::vector<double>{100, 110}));
  EXPECT_EQ(times_of(d.activity, Quantity::power), std::vector<double>{2 + kEpoch});
}

TEST(FitDecoder, RecordFieldsAndTheirUnits) {
  FitWriter w(14);
  // Some fields are given in pairs on purpose: 2 and 78 for altitude, 6 and 73 for speed, with
  // different values so that the result shows which one won. Fields 4 and 53 are instead added
  // into one cadence.
  w.define(0, 20,
           {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {2, 2, kUint16}, {78, 4, kUint32}, {3, 1, kUint8},
            {4, 1, kUint8}, {53, 1, kUint8}, {5, 4, kUint32}, {6, 2, kUint16}, {73, 4, kUint32}, {7, 2, kUint16},
            {13, 1, kSint8}, {39, 2, kUint16}, {40, 2, kUint16}, {41, 2, kUint16}, {83, 2, kUint16},
            {84, 2, kUint16}, {85, 2, kUint16}});
  // Values follow the definition order. Raw altitude 2600 would be 20 m against 100 m for 3000,
  // and raw speed 1000 would be 1 against 5. s16(-5) is 0xFFFB, and the mask leaves 0xFB, which is
  // -5 in the one-byte field.
  w.data(0, {uint64_t{50}, semicircles(45), semicircles(-90), uint64_t{2600}, uint64_t{3000}, uint64_t{150},
             uint64_t{85}, uint64_t{64}, uint64_t{12345}, uint64_t{1000}, uint64_t{5000}, uint64_t{300},
             s16(-5) & 0xFF, uint64_t{905}, uint64_t{3500}, uint64_t{2500}, uint64_t{850}, uint64_t{5010},
             uint64_t{12000}});
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts) << d.facts.error();
  ASSERT_EQ(d.activity.fixes.size(), 1u);
  // 45 and -90 are exact in semicircles, so these two can be compared without a tolerance.
  EXPECT_EQ(d.activity.fixes[0].lat, 45.0);
  EXPECT_EQ(d.activity.fixes[0].lon, -90.0);
  EXPECT_EQ(d.activity.fixes[0].altitude, 100.0);  // enhanced altitude wins
  struct Want {
    Quantity q;
    double v;
  };
  // Results are in base units: cadence 85 + 64 / 128 = 85.5, distance 12345 / 100 = 123.45 m,
  // vertical oscillation 905 / 10000 = 0.0905 m, stance time 2500 / 10000 = 0.25 s and step length
  // 12000 / 10000 = 1.2 m. Percentages stay percentages: 3500 / 100 = 35.
  for (auto [q, v] : std::vector<Want>{{Quantity::altitude, 100},
                                       {Quantity::heart_rate, 150},
                                       {Quantity::cadence, 85.5},
                                       {Quantity::distance, 123.45},
                                       {Quantity::speed, 5},
                                       {Quantity::power, 300},
                                       {Quantity::temperature, -5},
                                       {Quantity::vertical_oscillation, 0.0905},
                                       {Quantity::stance_time_percent, 35},
                                       {Quantity::stance_time, 0.25},
                                       {Quantity::vertical_ratio, 8.5},
                                       {Quantity::stance_time_balance, 50.1},
                                       {Quantity::step_length, 1.2}}) {
    SCOPED_TRACE(std::string(orv::core::quantity_name(q)));
    // Exactly one reading also shows that a pair such as 2 and 78 does not add two, and it makes
    // the index below valid.
    ASSERT_EQ(values_of(d.activity, q).size(), 1u);
    EXPECT_DOUBLE_EQ(values_of(d.activity, q)[0], v);
  }
}

TEST(FitDecoder, InvalidValuesDropOnlyTheirOwnReading) {
  FitWriter w(14);
  w.define(0, 20,
           {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {2, 2, kUint16}, {3, 1, kUint8}, {53, 1, kUint8},
            {6, 2, kUint16}});
  // Latitude invalid: no fix, but altitude, heart rate and speed stay.
  w.data(0, {uint64_t{1}, uint64_t{0x7FFFFFFF}, semicircles(8), uint64_t{2500}, uint64_t{140}, uint64_t{64},
             uint64_t{2000}});
  // Exactly (0, 0): no fix.
  w.data(0, {uint64_t{2}, uint64_t{0}, uint64_t{0}, uint64_t{0xFFFF}, uint64_t{0xFF}, uint64_t{0xFF},
             uint64_t{0xFFFF}});
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts);
  EXPECT_TRUE(d.activity.fixes.empty());
  // Raw 2500 is a real altitude of 0 m and must be kept; only the invalid raw value means that
  // there is no reading.
  EXPECT_EQ(values_of(d.activity, Quantity::altitude), std::vector<double>{0});
  EXPECT_EQ(values_of(d.activity, Quantity::heart_rate), std::vector<double>{140});
  EXPECT_EQ(values_of(d.activity, Quantity::speed), std::vector<double>{2});
  EXPECT_TRUE(values_of(d.activity, Quantity::cadence).empty());  // fractional cadence alone
}

namespace {

// developer data index 0 fields: 0 "Power" (uint16), 1 "Leg Spring Stiffness" (uint8, scale 10, kN/m),
// 2 "hdop" (uint8, scale 10), 3 "Form Power" (uint8, scale 2, offset 5), 4 "Mystery" (uint8)
void describe(FitWriter& w, uint8_t local) {
  // The fields are, in order, developer index, field number, base type, name, scale, offset and
  // units. The writer pads the texts with zeros to 24 and 8 bytes.
  w.define(local, 206,
           {{0, 1, kUint8}, {1, 1, kUint8}, {2, 1, kUint8}, {3, 24, kString}, {6, 1, kUint8}, {7, 1, kSint8},
            {8, 8, kString}});
  // 0xFF and 0x7F are the invalid values of these two field types, so no scale or offset is given
  // and raw 250 has to stay 250.
  w.data(local, {uint64_t{0}, uint64_t{0}, uint64_t{kUint16}, std::string("Power"), uint64_t{0xFF}, uint64_t{0x7F},
                 std::string("watts")});
  w.data(local, {uint64_t{0}, uint64_t{1}, uint64_t{kUint8}, std::string("Leg Spring Stiffness"), uint64_t{10},
                 uint64_t{0}, std::string("kN/m")});
  // Upper case here and lower case for form power below, yet both are expected to reach their
  // quantities, so the match cannot depend on case.
  w.data(local, {uint64_t{0}, uint64_t{2}, uint64_t{kUint8}, std::string("HDOP"), uint64_t{10}, uint64_t{0x7F},
                 std::string("")});
  w.data(local, {uint64_t{0}, uint64_t{3}, uint64_t{kUint8}, std::string("form power"), uint64_t{2}, uint64_t{5},
                 std::string("W")});
  w.data(local, {uint64_t{0}, uint64_t{4}, uint64_t{kUint8}, std::string("Mystery"), uint64_t{1}, uint64_t{0},
                 std::string("")});
}

}  // namespace

TEST(FitDecoder, DeveloperFieldsCountOnlyAfterTheirDescription) {
  FitWriter w(14);
  std::vector<FitDevFieldSpec> dev = {{0, 2, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}};
  // Written before the descriptions and not repeated after them. The second message therefore
  // yields values only if descriptions are looked up when data is read, not when the definition
  // is.
  w.define(1, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}}, dev);
  auto message = [&](uint32_t t) {
    w.data(1, {uint64_t{t}, semicircles(1), semicircles(2), uint64_t{250}, uint64_t{95}, uint64_t{12},
               uint64_t{110}, uint64_t{9}});
  };
  message(100);  // before any description: every developer value skipped
  // Uses local type 2, so the definition held under local type 1 stays in force.
  describe(w, 2);
  message(101);
  // The same developer power beside a native power field (even an invalid one) is dropped.
  w.define(3, 20, {{253, 4, kUint32}, {7, 2, kUint16}}, {{0, 2, 0}});
  // The time 102 must be missing from the power series: the native field claims the quantity even
  // though its value is invalid, and 260 does not step in.
  w.data(3, {uint64_t{102}, uint64_t{0xFFFF}, uint64_t{260}});

  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts) << d.facts.error();
  EXPECT_EQ(times_of(d.activity, Quantity::power), std::vector<double>{101 + kEpoch});
  EXPECT_EQ(values_of(d.activity, Quantity::power), std::vector<double>{250});
  // 95 / 10 is 9.5 kN/m, kept as 9500 N/m.
  EXPECT_EQ(values_of(d.activity, Quantity::leg_spring_stiffness), std::vector<double>{9500});
  EXPECT_EQ(values_of(d.activity, Quantity::form_power), std::vector<double>{50});  // 110 / 2 - 5
  ASSERT_EQ(values_of(d.activity, Quantity::hdop).size(), 1u);
  EXPECT_DOUBLE_EQ(values_of(d.activity, Quantity::hdop)[0], 1.2);
  ASSERT_EQ(d.activity.fixes.size(), 2u);
  // The first message has a position but no usable hdop yet, so its fix is kept without one; the
  // second carries 12 / 10 = 1.2 both in the series and on the fix.
  EXPECT_EQ(d.activity.fixes[0].hdop, std::nullopt);
  ASSERT_TRUE(d.activity.fixes[1].hdop);
  EXPECT_DOUBLE_EQ(*d.activity.fixes[1].hdop, 1.2);
}

TEST(FitDecoder, DeveloperValuesUseTheDefinitionsByteOrder) {
  FitWriter w(14);
  describe(w, 2);
  // The description was written little-endian and this record definition is big-endian. The value
  // follows the record: 0x0102 is 258, where the other order would give 513.
  w.define(1, 20, {{253, 4, kUint32}}, {{0, 2, 0}}, 1);
  w.data(1, {uint64_t{5}, uint64_t{0x0102}});
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts);
  EXPECT_EQ(values_of(d.activity, Quantity::power), std::vector<double>{258});
}

TEST(FitDecoder, VendorCreatorAndDeclaredSensors) {
  // Each call defines local type 0 again before writing, so it can be repeated within one file.
  auto file_id = [](FitWriter& w, uint16_t manufacturer, uint16_t product) {
    w.define(0, 0, {{0, 1, kEnum}, {1, 2, kUint16}, {2, 2, kUint16}});
    w.data(0, {uint64_t{4}, uint64_t{manufacturer}, uint64_t{product}});
  };
  auto device_info = [](FitWriter& w, uint8_t device_type, uint16_t manufacturer, uint8_t source) {
    w.define(1, 23, {{1, 1, kUint8}, {2, 2, kUint16}, {25, 1, kEnum}});
    w.data(1, {uint64_t{device_type}, uint64_t{manufacturer}, uint64_t{source}});
  };
  {
    FitWriter w(14);
    file_id(w, 255, 1234);
    device_info(w, 0, 1, 5);
    device_info(w, 2, 1, 5);     // a second Gnss: nothing new
    device_info(w, 120, 1, 1);   // Hr on ant+
    device_info(w, 120, 1, 2);   // Hr again, other link: the first stays
    device_info(w, 30, 1, 3);    // Pod on bluetooth
    device_info(w, 77, 1, 0xFF); // nothing
    auto d = decode(w.finish());
    ASSERT_TRUE(d.facts);
    EXPECT_EQ(d.facts->vendor, "garmin");  // unknown code in file_id, then device_info
    EXPECT_EQ(d.facts->creator, "1234");
    // Sensors are compared in order of first appearance, with one entry for each kind.
    std::vector<DeclaredSensor> want = {{DeclaredSensorKind::Gnss, "local"},
                                        {DeclaredSensorKind::Hr, "ant+"},
                                        {DeclaredSensorKind::Pod, "bluetooth"}};
    EXPECT_EQ(d.facts->declared_sensors, want);
  }
  {
    FitWriter w(14);
    file_id(w, 123, 7);
    device_info(w, 0, 1, 5);
    auto d = decode(w.finish());
    ASSERT_TRUE(d.facts);
    EXPECT_EQ(d.facts->vendor, "polar");  // device_info does not override
  }
  {
    FitWriter w(14);
    file_id(w, 1, 7);
    file_id(w, 294, 8);  // a later file_id replaces
    file_id(w, 999, 9);  // an unlisted code leaves it
    auto d = decode(w.finish());
    ASSERT_TRUE(d.facts);
    // Vendor and creator can come from different messages: 999 has no vendor, so 294 still decides
    // it, while the creator follows the last product, 9.
    EXPECT_EQ(d.facts->vendor, "coros");
    EXPECT_EQ(d.facts->creator, "9");
  }
}

// Device type and source are judged together: type 0 is a Gnss with source 5 and nothing with
// source 1, while type 120 is an Hr with source 1 and nothing with source 5.
TEST(FitDecoder, SensorRules) {
  struct Case {
    std::optional<double> device, source;
    std::optional<DeclaredSensor> want;
  };
  using K = DeclaredSensorKind;
  const std::vector<Case> cases = {
      {std::nullopt, 5, std::nullopt},
      {0, 5, DeclaredSensor{K::Gnss, "local"}},
      {1, 5, DeclaredSensor{K::Gnss, "local"}},
      {2, 5, DeclaredSensor{K::Gnss, "local"}},
      {3, 5, DeclaredSensor{K::Imu, "local"}},
      {4, 5, DeclaredSensor{K::Baro, "local"}},
      {5, 5, DeclaredSensor{K::Thermo, "local"}},
      {10, 5, DeclaredSensor{K::Hr, "local"}},
      {120, 5, std::nullopt},
      {120, 2, DeclaredSensor{K::Hr, "bluetooth"}},
      {124, 3, DeclaredSensor{K::Pod, "bluetooth"}},
      {30, std::nullopt, DeclaredSensor{K::Pod, "ant+"}},
      {120, 1, DeclaredSensor{K::Hr, "ant+"}},
      {120.9, 1e12, DeclaredSensor{K::Hr, "ant+"}},  // truncated and clamped
      {0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // -1 in the trace stands for an absent value.
    SCOPED_TRACE(::testing::Message() << c.device.value_or(-1) << "/" << c.source.value_or(-1));
    EXPECT_EQ(declared_sensor_from_device_info(c.device, c.source), c.want);
  }
  EXPECT_EQ(declared_sensor_kind_name(K::Thermo), "Thermo");
  // Several codes may share a vendor, as 1 and 15 do, while an unlisted code gives no vendor
  // rather than a placeholder name.
  EXPECT_EQ(fit_manufacturer_vendor(15), "garmin");
  EXPECT_EQ(fit_manufacturer_vendor(23), "suunto");
  EXPECT_EQ(fit_manufacturer_vendor(32), "wahoo");
  EXPECT_EQ(fit_manufacturer_vendor(2), std::nullopt);
}

TEST(FitDecoder, ManyRecordsAllArrive) {
  FitWriter w(14);
  define_record(w);
  const uint32_t count = 25000;
  // The body grows to 21 + 25000 * 16 = 400021 bytes. Both time and latitude change with each
  // record, so no two fixes are equal.
  for (uint32_t i = 0; i < count; ++i) record(w, 1000 + i, 46 + i * 1e-5, 7, 2600, 100);
  auto d = decode(w.finish());
  ASSERT_TRUE(d.facts);
  ASSERT_EQ(d.activity.fixes.size(), count);
  EXPECT_EQ(d.activity.fixes.back().time, 1000 + count - 1 + kEpoch);
}
