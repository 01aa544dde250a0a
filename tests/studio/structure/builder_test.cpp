/*
 * Checks how a structure build picks a walker by format, hands it a file's bytes, and turns
 * limits, errors and exceptions into a note. Most tests replace the built-in table with kTestRows,
 * whose small walkers count their calls or fail at a known point. walk_structure is called
 * directly for a plain result, while build_structure goes through a Builder's lock and cache and
 * returns a shared pointer. The call counter is global, so a test that compares it sets it to zero
 * first. The last two tests inspect the built-in table itself.
 */
#include "studio/structure/builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "studio/model/file_entry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Cached builds here all pass this one digest, so entries in a test's cache can differ by format
// alone.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The size is what the entry claims and need not match the file on disk; the limit test depends on
// that.
FileEntry entry_for(std::string_view format, uint64_t size) {
  FileEntry e;
  e.format = std::string(format);
  e.size = size;
  return e;
}

// Owns the mutex and map that ref() points into, so it must outlive each build that uses the ref.
// A fresh one per test starts with an empty cache.
struct Builder {
  std::mutex lock;
  StructureCacheMap cache;
  StructureCacheRef ref() { return {lock, cache}; }
};

// Atomic because the thread test runs whole_counter on several threads at once.
std::atomic<int> g_calls{0};
std::atomic<uint64_t> g_seen_size{0};

// Whole walker: one part over the bytes it was given, one field of their count.
core::Result<void> whole_counter(Structure& s, const core::ByteReader& bytes) {
  ++g_calls;
  // The returned part index is passed on to the field, which ties the field to this part.
  auto p = add_part(s, std::nullopt, "all", "data", 0, bytes.size());
  add_field(s, "test.bytes", static_cast<double>(bytes.size()), {{0, bytes.size()}}, std::nullopt, p);
  return {};
}

// Windowed walker: reads a 16-byte header every 256 MiB up to the file's end.
core::Result<void> window_hopper(Structure& s, WindowReader& file) {
  ++g_calls;
  g_seen_size = file.size();
  // With a part already laid by the builder, headers become children of index 0; otherwise they
  // are roots. This lets one walker serve both the mkv and the mp4 row.
  auto parent = s.parts.empty() ? std::nullopt : std::optional<uint32_t>(0);
  for (uint64_t at = 0; at < file.size(); at += 256ull << 20) {
    auto header = file.read_at(at, 16);
    if (!header) return core::err(header.error());
    // The end comes from the bytes actually returned, so a short read would give a short part
    // rather than one past the data.
    add_part(s, parent, "header", "header", at, at + header->size());
  }
  // Records how much was really fetched, which is how the test tells windowed reading from reading
  // the whole file.
  add_field(s, "test.fetched", static_cast<double>(file.bytes_fetched()), {}, std::nullopt, std::nullopt);
  return {};
}

// Leaves one part and one field behind before the error, so a test can see that they survive it.
core::Result<void> fails_midway(Structure& s, const core::ByteReader& bytes) {
  add_part(s, std::nullopt, "first", "chunk", 0, 4);
  add_field(s, "test.first", 1, {{0, 4}}, std::nullopt, 0u);
  return core::err("chunk 'x' at byte 4 runs past its container");
}

// Fills a part, the note and the time map before throwing, so anything left over from the
// half-built structure would show in the result.
core::Result<void> throws_midway(Structure& s, const core::ByteReader& bytes) {
  ++g_calls;
  add_part(s, std::nullopt, "first", "chunk", 0, 4);
  s.note = "half done";
  s.time_map = TimeMap{0, 4, 1, 1};
  throw std::runtime_error("walker defect");
}

// std::bad_alloc is not a std::runtime_error, so a handler written for the latter alone would miss
// this one.
core::Result<void> throws_windowed(Structure& s, WindowReader& file) { throw std::bad_alloc(); }

// The third argument of the mp4 row asks the builder to lay a "file" part before the walker runs;
// the mkv row has the same walker without it.
constexpr WalkerRow kTestRows[] = {
    unread_row("utf-8", walk_utf8_text),
    unread_row("utf-8-bom", walk_utf8_bom_text),
    whole_row("fit", whole_counter),
    whole_row("png", fails_midway),
    whole_row("jpeg", throws_midway),
    windowed_row("mkv", window_hopper),
    windowed_row("mp4", window_hopper, true),
    windowed_row("flac", throws_windowed),
};

TEST(StructureBuilder, TheBuildsOwnTextRows) {
  Builder b;
  // The path does not exist, so a result without a note shows that this row works from the entry
  // alone.
  auto text = build_structure(b.ref(), "/no/such/file.txt", entry_for("utf-8", 5000), kDigest);
  EXPECT_EQ(text->format, "utf-8");
  EXPECT_TRUE(text->parts.empty());
  EXPECT_TRUE(text->fields.empty());
  EXPECT_FALSE(text->note.has_value());
  EXPECT_FALSE(text->truncated);

  // The mark's end is the smaller of 3 and the entry size: 5000 gives 3, 2 gives 2, and 0 still
  // gives one empty part.
  for (auto [size, end] : {std::pair<uint64_t, uint64_t>{5000, 3}, {3, 3}, {2, 2}, {0, 0}}) {
    Structure bom = walk_structure("/no/such/file.txt", entry_for("utf-8-bom", size));
    ASSERT_EQ(bom.parts.size(), 1u);
    EXPECT_EQ(bom.parts[0], (StructurePart{0, std::nullopt, "byte-order mark", "bom", 0, end}));
    EXPECT_TRUE(bom.fields.empty());
    EXPECT_FALSE(bom.note.has_value());
  }
}

TEST(StructureBuilder, FormatsWithoutAWalkerAreNotRead) {
  for (const char* format : {"ogg", "gif", "aac", "tiff", "pdf", "zip", "unknown", "something-new"}) {
    // The file is missing, yet the note speaks of the format, so the lookup must fail before
    // anything is opened.
    Structure s = walk_structure("/no/such/file", entry_for(format, 10), kTestRows);
    EXPECT_EQ(s.format, format);
    EXPECT_TRUE(s.parts.empty());
    EXPECT_EQ(s.note, std::string("the byte structure of ") + format + " files is not read");
  }
}

TEST(StructureBuilder, WholeReadsAndTheirLimit) {
  ScratchFolder dir("builder_whole");
  std::string path = dir.write("a.fit", std::string(1000, 'x'));
  g_calls = 0;
  Structure read = walk_structure(path, entry_for("fit", 1000), kTestRows);
  EXPECT_EQ(g_calls, 1);
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_EQ(read.parts[0].end, 1000u);
  EXPECT_FALSE(read.note.has_value());

  // The file still holds 1000 bytes; the limit is compared with the entry's size, and a size equal
  // to the limit is still read.
  Structure at_limit = walk_structure(path, entry_for("fit", kWholeReadLimit), kTestRows);
  EXPECT_FALSE(at_limit.note.has_value());
  EXPECT_EQ(g_calls, 2);

  Structure over = walk_structure(path, entry_for("fit", kWholeReadLimit + 1), kTestRows);
  EXPECT_EQ(g_calls, 2);  // the walker never ran
  EXPECT_TRUE(over.parts.empty());
  EXPECT_EQ(over.note, "larger than 512 MiB; the structure is not read");
}

TEST(StructureBuilder, AWalkersErrorBecomesTheNoteAndItsPartsStay) {
  ScratchFolder dir("builder_error");
  std::string path = dir.write("a.png", "0123456789");
  Structure s = walk_structure(path, entry_for("png", 10), kTestRows);
  // The walker's error text becomes the note unchanged.
  EXPECT_EQ(s.note, "chunk 'x' at byte 4 runs past its container");
  EXPECT_EQ(s.parts.size(), 1u);
  EXPECT_EQ(s.fields.size(), 1u);
}

// An exception differs from a returned error: the partial parts, fields, note and time map are all
// dropped, and the empty result is cached like a good one.
TEST(StructureBuilder, AnInternalFailureKeepsNothingAndIsCached) {
  ScratchFolder dir("builder_throw");
  std::string path = dir.write("a.jpg", "0123456789");
  Builder b;
  g_calls = 0;
  auto first = build_structure(b.ref(), path, entry_for("jpeg", 10), kDigest, kTestRows);
  EXPECT_EQ(first->format, "jpeg");
  EXPECT_TRUE(first->parts.empty());
  EXPECT_TRUE(first->fields.empty());
  EXPECT_FALSE(first->truncated);
  EXPECT_FALSE(first->time_map.has_value());
  EXPECT_EQ(first->note, "the structure walker stopped on an internal error");

  auto again = build_structure(b.ref(), path, entry_for("jpeg", 10), kDigest, kTestRows);
  // The same pointer and a call count of 1 show that the failing walker is not run again for this
  // key.
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(g_calls, 1);

  std::string other = dir.write("a.flac", "fLaC");
  Structure windowed = walk_structure(other, entry_for("flac", 4), kTestRows);
  EXPECT_EQ(windowed.note, "the structure walker stopped on an internal error");
}

TEST(StructureBuilder, WindowedReadsStopAtTheEntrySizeAndNeverReadWhole) {
  ScratchFolder dir("builder_windowed");
  // A sparse file has the full length without taking up the disk space.
  const uint64_t size = 5ull << 30;  // a sparse 5 GiB video
  std::string path = dir.sparse("big.mkv", size);
  Structure s = walk_structure(path, entry_for("mkv", size), kTestRows);
  // The note is dereferenced only when the check fails, which is when it has a value.
  EXPECT_FALSE(s.note.has_value()) << *s.note;
  EXPECT_EQ(g_seen_size, size);
  // 5 GiB in steps of 256 MiB gives 20 offsets, from 0 up to 19 times 256 MiB.
  EXPECT_EQ(s.parts.size(), 20u);
  const StructureField* fetched = s.find_field("test.fetched");
  ASSERT_NE(fetched, nullptr);
  // Allows at most one window per header, far below the 5 GiB of the file.
  EXPECT_LE(fetched->value, 20.0 * WindowReader::kWindowSize);

  // ISO base media: the builder lays a "file" part over the whole file first.
  Structure iso = walk_structure(path, entry_for("mp4", size), kTestRows);
  ASSERT_GE(iso.parts.size(), 2u);
  EXPECT_EQ(iso.parts[0], (StructurePart{0, std::nullopt, "file", "file", 0, size}));
  EXPECT_EQ(iso.parts[1].parent, 0u);
}

TEST(StructureBuilder, OnlyRegularFilesAreOpened) {
  ScratchFolder dir("builder_fifo");
  std::string fifo = dir.file("pipe");
  // Opening a pipe for reading normally waits for a writer, so a build that opened it plainly
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* format : {"mkv", "fit"}) {
    Structure s = walk_structure(fifo, entry_for(format, 100), kTestRows);
    EXPECT_EQ(s.note, fifo + " is not a regular file") << format;
    EXPECT_TRUE(s.parts.empty());
  }
  // The error text for a missing file is not pinned down, only that there is one.
  Structure missing = walk_structure(dir.file("gone.mkv"), entry_for("mkv", 100), kTestRows);
  ASSERT_TRUE(missing.note.has_value());
  EXPECT_FALSE(missing.note->empty());
}

TEST(StructureBuilder, CachedByDigestAndFormat) {
  ScratchFolder dir("builder_cache");
  std::string a = dir.write("one/a.fit", "same bytes");
  std::string b = dir.write("two/b.fit", "same bytes");
  Builder cache;
  g_calls = 0;
  // Two paths with one digest and format share a result: the second build returns the first
  // pointer and runs no walker.
  auto first = build_structure(cache.ref(), a, entry_for("fit", 10), kDigest, kTestRows);
  auto second = build_structure(cache.ref(), b, entry_for("fit", 10), kDigest, kTestRows);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(structure_cache_key(kDigest, "fit"), kDigest + ":fit");
  ASSERT_EQ(cache.cache.count(kDigest + ":fit"), 1u);

  // The same digest under another format is a different key, so the map grows to two entries.
  auto as_text = build_structure(cache.ref(), a, entry_for("utf-8", 10), kDigest, kTestRows);
  EXPECT_NE(as_text.get(), first.get());
  EXPECT_EQ(cache.cache.size(), 2u);
}

// Threads that miss together may each walk the file, so the number of calls is not checked, only
// that each result is complete and one entry remains.
TEST(StructureBuilder, ThreadsMissingTogetherEachGetAWholeStructure) {
  ScratchFolder dir("builder_threads");
  std::string path = dir.write("a.fit", std::string(4096, 'y'));
  Builder cache;
  std::vector<std::shared_ptr<const Structure>> got(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector that is already full size, so the slots need no
  // lock; i is captured by value because the loop goes on changing it.
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = build_structure(cache.ref(), path, entry_for("fit", 4096), kDigest, kTestRows); });
  for (auto& t : threads) t.join();
  for (const auto& s : got) {
    ASSERT_EQ(s->parts.size(), 1u);
    EXPECT_EQ(s->parts[0].end, 4096u);
  }
  EXPECT_EQ(cache.cache.size(), 1u);
}

TEST(StructureBuilder, TheBuildsTableHasOneRowPerFormat) {
  auto rows = structure_walkers();
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i].format, rows[j].format);
    const WalkerRow& r = rows[i];
    // Each comparison counts as 0 or 1, so a sum of 1 means exactly one of the three function
    // pointers is set.
    int set = (r.whole != nullptr) + (r.windowed != nullptr) + (r.unread != nullptr);
    EXPECT_EQ(set, 1) << r.format;
  }
  ASSERT_NE(find_walker(rows, "utf-8"), nullptr);
  ASSERT_NE(find_walker(rows, "utf-8-bom"), nullptr);
  EXPECT_EQ(find_walker(rows, "ogg"), nullptr);
}

TEST(StructureBuilder, EveryWalkerThatReadsBytesHasAFuzzTarget) {
  for (const WalkerRow& r : structure_walkers()) {
    if (r.input == WalkerInput::unread) {
      EXPECT_TRUE(r.fuzz_target.empty()) << r.format;
      continue;
    }
    ASSERT_FALSE(r.fuzz_target.empty()) << r.format;
    // The check looks in the source tree named by the build, so that tree must be present when the
    // test runs.
    const std::string target = std::string(ORV_SOURCE_DIR) + "/fuzz/" + std::string(r.fuzz_target) + "_fuzz.cpp";
    EXPECT_TRUE(std::filesystem::is_regular_file(target)) << r.format << ": " << target;
  }
}

}  // namespace
}  // namespace orv::studio
