/*
 * Tests the SHA-256 of workspace files and the cache that spares hashing them again. Each test
 * opens a file to get its full path and entry, then passes both to file_sha256 with the registry
 * that owns the cache. A cached digest is reused while the entry's size and modification time
 * match it, whatever the bytes are by then.
 */
#include "studio/workspace/digests.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "studio/readers/registry.hpp"
#include "support/scratch_folder.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbd = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";

// Sets the file's modification time to whole seconds.
void set_mtime(const std::string& path, time_t seconds, long nanos = 0) {
  // The first element is the access time and the second the modification time; nanos adds a part
  // of a second to both.
  struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileDigest : public ::testing::Test {
 protected:
  FileDigest() : root_("digests") { root_.write("ws/a.txt", "abc"); }
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value; a failed open
  // gives an empty WorkspaceFile.
  WorkspaceFile open(const std::string& path) {
    auto r = open_workspace_file(root_.path() + "/ws", path);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : WorkspaceFile{};
  }
  ScratchFolder root_;
  ReaderRegistry registry_;
};

TEST_F(FileDigest, IsTheLowerCaseHexOfTheBytes) {
  auto f = open("a.txt");
  auto d = file_sha256(registry_, f.full_path, f.entry);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, kAbc);
  ASSERT_EQ(registry_.digest_cache.count(f.full_path), 1u);
  EXPECT_EQ(registry_.digest_cache.at(f.full_path), (DigestCacheEntry{3, f.entry.modified, kAbc}));
}

TEST_F(FileDigest, CacheHoldsWhileSizeAndTimeHoldAndRecomputesAfterAChange) {
  std::string path = root_.path() + "/ws/a.txt";
  set_mtime(path, 1700000000, 250000000);
  auto first = open("a.txt");
  ASSERT_EQ(*file_sha256(registry_, first.full_path, first.entry), kAbc);

  // Same size, same time, other bytes: the cached digest stands.
  root_.write("ws/a.txt", "abd");
  // Writing moved the modification time, so it is put back to make size and time match the cache
  // entry.
  set_mtime(path, 1700000000, 250000000);
  auto same = open("a.txt");
  EXPECT_EQ(*file_sha256(registry_, same.full_path, same.entry), kAbc);

  // Touched: a new digest, and the cache holds it from now on.
  set_mtime(path, 1700000001);
  auto touched = open("a.txt");
  EXPECT_EQ(*file_sha256(registry_, touched.full_path, touched.entry), kAbd);
  EXPECT_EQ(registry_.digest_cache.at(touched.full_path).sha256, kAbd);

  // Another size under the same time also counts as a change.
  root_.write("ws/a.txt", "abc");
  set_mtime(path, 1700000001);
  auto grown = open("a.txt");
  // The cache holds size 3 and this same time with the digest of "abd", so only the altered size
  // forces the bytes to be hashed again.
  grown.entry.size = 99;  // what a caller would have seen of a changed file
  EXPECT_EQ(*file_sha256(registry_, grown.full_path, grown.entry), kAbc);
}

TEST_F(FileDigest, AbsentTimesMatchOnlyAbsentTimes) {
  auto f = open("a.txt");
  FileEntry no_time = f.entry;
  no_time.modified.reset();
  // The text is no real digest, so getting it back proves that the cache answered without hashing.
  registry_.digest_cache[f.full_path] = DigestCacheEntry{3, std::nullopt, "cached"};
  EXPECT_EQ(*file_sha256(registry_, f.full_path, no_time), "cached");
  EXPECT_EQ(*file_sha256(registry_, f.full_path, f.entry), kAbc);
}

TEST_F(FileDigest, FailureCachesNothing) {
  auto f = open("a.txt");
  std::string gone = f.full_path + ".gone";
  auto d = file_sha256(registry_, gone, f.entry);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().rfind(gone + ": ", 0), 0u) << d.error();
  EXPECT_EQ(registry_.digest_cache.count(gone), 0u);
}

TEST_F(FileDigest, ThreadsShareOneCache) {
  std::string big(3 * (1 << 20) + 17, 'x');  // several 1 MiB pieces
  root_.write("ws/big.bin", big);
  auto f = open("big.bin");
  // Each thread writes only its own element and the vector does not grow meanwhile, so the results
  // need no lock.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      auto d = file_sha256(registry_, f.full_path, f.entry);
      got[i] = d ? *d : d.error();
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  // Eight equal error texts would pass the loop above, so the length of a hex digest is checked as
  // well.
  EXPECT_EQ(got[0].size(), 64u);
  EXPECT_EQ(registry_.digest_cache.size(), 1u);
}

}  // namespace
}  // namespace orv::studio
