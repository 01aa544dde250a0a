/*
 * Checks the FIT byte layer against byte strings built with FitWriter, so the expected offsets can
 * be worked out by hand. The file header and record header readers are tested alone.
 * FitRecordScanner is then stepped through definitions and data, where a data record can be
 * measured only after the definition for its local type has been scanned.
 */
#include "ingest/fit/records.hpp"

#include <gtest/gtest.h>

#include "ingest/fit/fit_writer.hpp"

using namespace orv::ingest;
using namespace orv::ingest::testing;
using orv::core::ByteReader;

TEST(FitRecords, HeaderFacts) {
  FitWriter w(14);
  auto bytes = w.finish(true, 5);
  auto h = read_fit_file_header(ByteReader(std::span<const uint8_t>(bytes)));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->header_size, 14);
  EXPECT_EQ(h->data_size, 5u);
  EXPECT_TRUE(h->has_signature);
  // The wanted end is 14 + 5 = 19; it is cut to the file size when the file is shorter and kept
  // when the file has 100 bytes.
  EXPECT_EQ(h->data_end(bytes.size()), bytes.size());  // 19 wanted, 16 there
  EXPECT_EQ(h->data_end(100), 19u);
  std::vector<uint8_t> short_file(11, 0);
  EXPECT_FALSE(read_fit_file_header(ByteReader(std::span<const uint8_t>(short_file))));
}

TEST(FitRecords, RecordHeaderBits) {
  auto def = parse_fit_record_header(0x6F);  // definition, developer flag, local 15
  EXPECT_TRUE(def.definition);
  EXPECT_TRUE(def.developer_data);
  EXPECT_EQ(def.local_type, 15);
  auto data = parse_fit_record_header(0x3F);  // bit 5 of a data header is not looked at
  EXPECT_FALSE(data.definition);
  EXPECT_FALSE(data.developer_data);
  EXPECT_EQ(data.local_type, 15);
  // With the top bit set the layout changes: bits 5 and 6 hold the local type (at most 3) and the
  // low five bits the time offset (at most 31).
  auto compressed = parse_fit_record_header(0xFF);
  EXPECT_TRUE(compressed.compressed);
  EXPECT_FALSE(compressed.definition);
  EXPECT_EQ(compressed.local_type, 3);
  EXPECT_EQ(compressed.time_offset, 31);
}

TEST(FitRecords, ScannerGivesOffsetsOfEveryRecord) {
  FitWriter w(12);
  w.define(2, 20, {{253, 4, 0x86}, {3, 1, 0x02}}, {{0, 2, 1}});
  size_t data_at = w.offset();
  w.data(2, {uint64_t{1}, uint64_t{2}, uint64_t{3}});
  size_t compressed_at = w.offset();
  w.compressed(2, 5, {uint64_t{1}, uint64_t{2}, uint64_t{3}});
  auto bytes = w.finish(false);
  ByteReader r{std::span<const uint8_t>(bytes)};
  FitRecordScanner s(r, 12, bytes.size(), bytes.size());

  FitRecord d = s.next();
  ASSERT_EQ(d.kind, FitRecordKind::definition);
  EXPECT_EQ(d.header_offset, 12u);
  // Six bytes up to and including the field count, two fields of three bytes, the developer field
  // count, and one developer field of three bytes: 12 + 16 = 28.
  EXPECT_EQ(d.end, 12u + 6 + 6 + 1 + 3);
  EXPECT_EQ(d.definition->global_number, 20);
  EXPECT_EQ(d.definition->developer_size(), 2u);
  EXPECT_EQ(d.definition->fields_size(), 5u);

  FitRecord m = s.next();
  ASSERT_EQ(m.kind, FitRecordKind::data);
  EXPECT_EQ(m.header_offset, data_at);
  EXPECT_EQ(m.content_offset, data_at + 1);
  // One header byte, then 4 + 1 field bytes and 2 developer bytes.
  EXPECT_EQ(m.end, data_at + 8);
  EXPECT_EQ(m.definition, s.definition(2));

  FitRecord c = s.next();
  ASSERT_EQ(c.kind, FitRecordKind::data);
  EXPECT_TRUE(c.header.compressed);
  EXPECT_EQ(c.header_offset, compressed_at);
  EXPECT_EQ(c.end, bytes.size());
  EXPECT_EQ(s.next().kind, FitRecordKind::end);
  EXPECT_EQ(s.next().kind, FitRecordKind::end);
}

TEST(FitRecords, FailuresNameTheItemAndStay) {
  FitWriter w(12);
  w.define(0, 20, {{3, 1, 0x02}}, {{0, 1, 0}});
  auto bytes = w.finish(false);
  // Cut just before the developer field count.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 12 + 9);
  ByteReader r{std::span<const uint8_t>(cut)};
  FitRecordScanner s(r, 12, cut.size(), cut.size());
  FitRecord f = s.next();
  ASSERT_EQ(f.kind, FitRecordKind::failure);
  EXPECT_EQ(f.failure, FitFailure::developer_count_cut);
  // The definition takes 6 + 3 bytes from offset 12, so the missing count would stand at 21, which
  // is also the end of the cut input.
  EXPECT_EQ(f.failure_offset, 21u);
  EXPECT_EQ(s.next().failure, FitFailure::developer_count_cut);
}

TEST(FitRecords, LimitMayReachPastTheDataEnd) {
  // A walker checks messages against the file, so a last message crossing the
  // data end is still read; the decoder's limit is the data end.
  FitWriter w(12);
  w.define(0, 20, {{253, 4, 0x86}});
  w.data(0, {uint64_t{9}});
  auto bytes = w.finish(false);
  // The data record starts at 21 and ends at 26, the file size, so a data end of 24 falls inside
  // its four content bytes.
  uint64_t data_end = bytes.size() - 2;
  ByteReader r{std::span<const uint8_t>(bytes)};

  FitRecordScanner walker(r, 12, data_end, bytes.size());
  EXPECT_EQ(walker.next().kind, FitRecordKind::definition);
  FitRecord m = walker.next();
  EXPECT_EQ(m.kind, FitRecordKind::data);
  EXPECT_EQ(m.end, bytes.size());

  FitRecordScanner decoder(r, 12, data_end, data_end);
  decoder.next();
  FitRecord f = decoder.next();
  EXPECT_EQ(f.kind, FitRecordKind::failure);
  EXPECT_EQ(f.failure, FitFailure::data_cut);
  EXPECT_EQ(f.failure_offset, m.content_offset);
}
