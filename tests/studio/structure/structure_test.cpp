/*
 * Covers what the format walkers share: adding parts and fields, summaries, text clean-up,
 * fixed-point numbers, JSON output and file reads. The first tests work on structures and strings
 * in memory; the later ones write files to a scratch folder. The reading tests hold to one rule: a
 * read past the end gives fewer bytes or none, not an error. For WindowReader they also check that
 * it returns what direct reads would, and bound how many bytes it fetches.
 */
#include "studio/structure/structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/files.hpp"
#include "support/scratch_folder.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {
namespace {

using orv::testing::bytes_of;
using orv::testing::ScratchFolder;

TEST(StructureParts, IdsParentsAndTheLimit) {
  Structure s;
  auto root = add_part(s, std::nullopt, "RIFF WAVE", "chunk", 0, 100);
  // Both ways of adding a part draw on the same ids, which match the part's place in the list.
  auto child = add_part_named(s, root, std::string("fmt"), "chunk", 12, 36);
  ASSERT_EQ(root, 0u);
  ASSERT_EQ(child, 1u);
  EXPECT_EQ(s.parts[1], (StructurePart{1, 0u, "fmt", "chunk", 12, 36}));
  EXPECT_FALSE(s.parts[0].parent.has_value());

  while (s.parts.size() < kStructurePartLimit) ASSERT_TRUE(add_part(s, root, "x", "data", 0, 1).has_value());
  EXPECT_EQ(s.parts.back().id, 19999u);
  EXPECT_FALSE(s.truncated);

  // A refused part gives no id, so a caller has to handle an empty result before using it as a
  // parent.
  EXPECT_FALSE(add_part(s, root, "one too many", "data", 0, 1).has_value());
  EXPECT_FALSE(add_part_named(s, std::nullopt, std::string("named"), "data", 0, 1).has_value());
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.parts.size(), kStructurePartLimit);

  // Fields keep coming after the limit.
  add_field(s, "wav.data", 0, {{40, 44}}, std::nullopt, std::nullopt);
  ASSERT_EQ(s.fields.size(), 1u);
  EXPECT_EQ(s.fields[0].ranges, (std::vector<FieldRange>{{40, 44}}));
}

TEST(StructureFields, FirstOfANameAndSummary) {
  Structure s;
  s.format = "wav";
  auto p = add_part(s, std::nullopt, "data", "chunk", 36, 44);
  add_field(s, "wav.sample_rate", 48000, {{24, 28}}, std::nullopt, p);
  // A second field of the same name is stored as well, but lookups return the one added first.
  add_field(s, "wav.sample_rate", 44100, {}, std::string("second"), std::nullopt);
  const StructureField* f = s.find_field("wav.sample_rate");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->value, 48000);
  EXPECT_EQ(f->part, 0u);
  EXPECT_EQ(s.find_field("wav.channels"), nullptr);
  EXPECT_NE(s.part(0), nullptr);
  EXPECT_EQ(s.part(1), nullptr);

  s.truncated = true;
  s.note = "a note";
  s.time_map = TimeMap{44, 1044, 48000, 4};
  StructureSummary sum = summarize_structure(s);
  // The 1 is the number of parts; the structure holds two fields.
  EXPECT_EQ(sum, (StructureSummary{"wav", 1, true, std::string("a note"), TimeMap{44, 1044, 48000, 4}}));
}

TEST(StructureText, TrimmingCuttingAndReplacing) {
  std::string raw = std::string("  Canon EOS\0\0", 13) + "\xFF";
  core::ByteReader r(raw);
  // Leading spaces and trailing NULs both go.
  EXPECT_EQ(trimmed_text_field(r, 0, 13), "Canon EOS");
  // Cut at the end; the NULs are not trailing once the bad byte follows them.
  EXPECT_EQ(trimmed_text_field(r, 2, 100), std::string("Canon EOS\0\0\xEF\xBF\xBD", 14));
  EXPECT_EQ(trimmed_text_field(r, 50, 4), "");
  // White_Space beyond ASCII is trimmed too (U+3000 ideographic space).
  std::string wide = "\xE3\x80\x80name\xC2\xA0";
  EXPECT_EQ(trimmed_text_field(core::ByteReader(wide), 0, wide.size()), "name");

  // Only NULs at the end are removed; the one between b and c stays.
  EXPECT_EQ(trim_trailing_nuls(std::string("ab\0c\0\0", 6)), std::string("ab\0c", 4));
  // The count is in characters, so é is kept whole with its 2 bytes and the result is 3 bytes
  // long.
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(first_chars("abc", 0), "");
  EXPECT_EQ(replace_char(std::string("key\0value\0x", 11), U'\0', ": "), "key: value: x");
  EXPECT_EQ(replace_char("\xEF\xBF\xBDxyz", U'\uFFFD', "\xC2\xA9"), "\xC2\xA9xyz");
}

TEST(StructureNumbers, Fixed16_16) {
  std::string b = bytes_of({0x00, 0x01, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00});
  core::ByteReader r(b);
  // The 32 bits are a signed number divided by 65536: 0x00018000 is 98304, which gives 1.5, and
  // 0xFFFF0000 is -65536, which gives -1.
  EXPECT_EQ(read_fixed_16_16_be(r, 0), 1.5);
  EXPECT_EQ(read_fixed_16_16_be(r, 4), -1.0);
  EXPECT_FALSE(read_fixed_16_16_be(r, 5).has_value());
  // Adding 4 to this offset wraps round to 2, so a check written as offset + 4 <= size would let
  // it through.
  EXPECT_FALSE(read_fixed_16_16_be(r, std::numeric_limits<uint64_t>::max() - 1).has_value());
}

TEST(StructureJson, TimeMapAndTypeTag) {
  core::Json none = core::Json::object();
  // An absent map is written as null and not left out, so readers find the key either way.
  write_time_map(none, std::nullopt);
  EXPECT_TRUE(none.contains("time_map"));
  EXPECT_TRUE(none["time_map"].is_null());

  core::OrderedJson ordered = core::OrderedJson::object();
  write_time_map(ordered, TimeMap{44, 88244, 44100, 2});
  // The whole text is compared, which fixes the key order as well as the values.
  EXPECT_EQ(core::write_json(ordered),
            R"({"time_map":{"type":"pcm","data_start":44,"data_end":88244,"rate_hz":44100.0,"block_align":2}})");

  core::Json nan_rate = core::Json::object();
  write_time_map(nan_rate, TimeMap{0, 0, std::nan(""), 0});
  // JSON has no NaN, so the rate becomes null in the value itself, before any text is written.
  EXPECT_TRUE(nan_rate["time_map"]["rate_hz"].is_null());

  core::Json tagged = core::Json::object();
  write_type_tag(tagged, "bytes");
  EXPECT_EQ(tagged["type"], "bytes");
}

TEST(ReadWholeFileLimited, TheLimitIsCheckedOnTheEntrySize) {
  ScratchFolder dir("whole");
  std::string small = dir.write("small.fit", "0123456789");
  // At the limit the file is read (the entry's size decides, not a fresh look).
  auto at_limit = read_whole_file_limited(small, kWholeReadLimit);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(*at_limit, "0123456789");
  // Over it the file is not touched at all: a missing path gives the same note.
  auto over = read_whole_file_limited(dir.file("missing.fit"), kWholeReadLimit + 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "larger than 512 MiB; the structure is not read");
  auto missing = read_whole_file_limited(dir.file("missing.fit"), 10);
  ASSERT_FALSE(missing.ok());
  // Within the limit the file is opened, so a missing one gives its own error and not the size
  // note.
  EXPECT_NE(missing.error(), over.error());
}

TEST(ReadAt, PastTheEndIsEmptyNotAnError) {
  ScratchFolder dir("read_at");
  auto file = platform::OpenFile::open(dir.write("a.bin", "abcdef"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*read_at(*file, 4, 10), "ef");
  auto past = read_at(*file, 100, 10);
  ASSERT_TRUE(past.ok());
  EXPECT_EQ(*past, "");
}

TEST(WindowReader, GivesWhatDirectReadsGive) {
  ScratchFolder dir("window_same");
  // The fixed seed makes the bytes and the random reads the same on every run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  auto file = platform::OpenFile::open(dir.write("r.bin", bytes));
  ASSERT_TRUE(file.ok());
  // One reader serves all the reads below, so each starts with whatever window the one before it
  // left, and the jumps go both ways.
  WindowReader reader(*file, bytes.size());
  EXPECT_EQ(reader.size(), bytes.size());

  struct Read {
    uint64_t offset, len;
  };
  // The listed reads lie at and across multiples of 65536, at the end of the file and beyond it,
  // and one has length 0. In the last, offset + len wraps round to 4 and must still give nothing.
  std::vector<Read> reads = {{0, 12},          {65530, 12},    {65536, 16},      {131070, 70000},
                             {299990, 16},     {300000, 4},    {400000, 4},      {5, 0},
                             {65535, 65536},   {12, 65536},    {UINT64_MAX - 3, 8}};
  for (int i = 0; i < 200; ++i) reads.push_back({rng() % 310000, rng() % 70000});
  for (const Read& r : reads) {
    auto got = reader.read_at(r.offset, r.len);
    ASSERT_TRUE(got.ok()) << got.error();
    // substr throws when the offset is past the end, so that case is handled apart.
    std::string want = r.offset >= bytes.size() ? "" : bytes.substr(r.offset, r.len);
    ASSERT_EQ(*got, want) << "offset " << r.offset << " length " << r.len;
  }
}

TEST(WindowReader, HeaderHopsNeverReadAHugeFileWhole) {
  ScratchFolder dir("window_sparse");
  const uint64_t size = 6ull << 30;  // a sparse 6 GiB file
  auto file = platform::OpenFile::open(dir.sparse("big.mkv", size));
  ASSERT_TRUE(file.ok());
  WindowReader reader(*file, size);
  // Headers of 16 MiB chunks along the whole file, each read twice.
  for (uint64_t at = 0; at + 16 <= size; at += 16ull << 20) {
    ASSERT_EQ(reader.read_at(at, 16)->size(), 16u);
    ASSERT_EQ(reader.read_at(at + 4, 8)->size(), 8u);
  }
  // 6 GiB holds 384 steps of 16 MiB, and each may cost one window at most, so the second read of a
  // header has to come from the window already loaded.
  EXPECT_LE(reader.bytes_fetched(), (size >> 24) * WindowReader::kWindowSize);
  EXPECT_LT(reader.bytes_fetched(), size / 10);
  // Neighbouring headers share one window.
  uint64_t before = reader.bytes_fetched();
  // These 100 reads go backwards through 4000 bytes near the end. A window that started at each
  // requested offset would miss every time. Two windows are allowed because the span may cross a
  // boundary.
  for (uint64_t at = 4096; at < 4096 + 4000; at += 40) ASSERT_TRUE(reader.read_at(size - at, 40).ok());
  EXPECT_LE(reader.bytes_fetched() - before, 2 * WindowReader::kWindowSize);
}

TEST(WindowReader, TheEntrySizeIsTheEnd) {
  ScratchFolder dir("window_end");
  auto file = platform::OpenFile::open(dir.write("grown.bin", "0123456789"));
  ASSERT_TRUE(file.ok());
  WindowReader shorter(*file, 6);  // the file grew after its entry was made
  // The bytes from 6 on exist in the file but stay hidden, so the walk agrees with the size in the
  // entry.
  EXPECT_EQ(*shorter.read_at(4, 10), "45");
  EXPECT_EQ(*shorter.read_at(6, 10), "");
  WindowReader longer(*file, 20);  // the file shrank
  // The stated size of 20 promises more than the file holds; the read gives the 2 bytes that are
  // there.
  EXPECT_EQ(*longer.read_at(8, 10), "89");
  EXPECT_EQ(*longer.read_at(12, 4), "");
}

}  // namespace
}  // namespace orv::studio
