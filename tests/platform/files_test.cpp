#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

using namespace orv::platform;

namespace {
std::string fresh_folder(const char* name) {
  std::string dir = ::testing::TempDir() + "/orv_files_" + name + "_" + std::to_string(::getpid());
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_TRUE(make_folders(dir).ok());
  return dir;
}
}  // namespace

TEST(Files, CappedReadAndWindows) {
  std::string dir = fresh_folder("capped");
  std::string path = join_path(dir, "a.bin");
  std::ofstream(path, std::ios::binary) << "0123456789";
  auto all = read_file_capped(path, 100);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, "0123456789");
  auto capped = read_file_capped(path, 4);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(*capped, "01234");  // limit + 1 tells the caller it is over
  auto f = OpenFile::open(path);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->size(), 10u);
  EXPECT_EQ(*f->read_at(8, 5), "89");
  EXPECT_EQ(*f->read_at(10, 5), "");
  EXPECT_EQ(*f->read_at(UINT64_MAX - 2, 5), "");
}

// A whole read holds about the bytes it read, whatever its limit: callers keep
// thousands of small texts at once.
TEST(Files, WholeReadsHoldLittleMoreThanTheirBytes) {
  std::string dir = fresh_folder("whole");
  std::string path = join_path(dir, "small.ttl");
  const std::string text = "<urn:s> <urn:p> \"a small catalogue\" .\n";
  std::ofstream(path, std::ios::binary) << text;
  auto small = read_file_capped(path, 64 << 20);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(*small, text);
  EXPECT_LT(small->capacity(), 2 * text.size() + 64);

  // Longer than when it was opened: read to its end all the same, within the limit + 1.
  auto f = OpenFile::open(path);
  ASSERT_TRUE(f.ok());
  const std::string more(100000, 'x');
  std::ofstream(path, std::ios::binary | std::ios::app) << more;
  auto grown = f->read_all_capped(64 << 20);
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(*grown, text + more);
  EXPECT_LT(grown->capacity(), 2 * grown->size() + 64);
  auto capped = f->read_all_capped(1000);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(*capped, (text + more).substr(0, 1001));
  EXPECT_LT(capped->capacity(), 2 * 1001 + 64);
  // Shorter: what is left.
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  auto shrunk = f->read_all_capped(64 << 20);
  ASSERT_TRUE(shrunk.ok());
  EXPECT_EQ(*shrunk, text.substr(0, 10));
  EXPECT_LT(shrunk->capacity(), 2 * 10 + 64);

  // A file whose entry gives no size (the system's own) is read to its end in growing steps.
  auto status = read_file_capped("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->starts_with("Name:"));
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
  EXPECT_LT(status->capacity(), 2 * status->size() + 64);
  EXPECT_EQ(read_file_capped("/proc/self/status", 4)->size(), 5u);
}

// Ten thousand tiny catalogues read and kept, as the catalogue walk keeps them,
// hold a small multiple of their bytes.
TEST(Files, TenThousandTinyFilesHoldAboutTheirBytes) {
  std::string dir = fresh_folder("tiny");
  std::vector<std::string> texts;
  size_t bytes = 0, held = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string path = join_path(dir, "c" + std::to_string(i) + ".ttl");
    std::ofstream(path, std::ios::binary) << "<urn:d" << i << "> a <http://www.w3.org/ns/dcat#Dataset> .\n";
    auto text = read_file_capped(path, 64 << 20);
    ASSERT_TRUE(text.ok());
    bytes += text->size();
    held += text->capacity() + 1;
    texts.push_back(std::move(*text));
  }
  EXPECT_LT(held, 2 * bytes + 64 * texts.size()) << held << " bytes held for " << bytes << " read";
}

TEST(Files, RefusesNonRegularFiles) {
  std::string dir = fresh_folder("fifo");
  std::string fifo = join_path(dir, "pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto f = OpenFile::open(fifo);  // must not block waiting for a writer
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), fifo + " is not a regular file");
  auto d = OpenFile::open(dir);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), dir + " is not a regular file");
  auto missing = OpenFile::open(join_path(dir, "none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("none: "), std::string::npos);
}

TEST(Files, AtomicReplaceAndExclusiveCreate) {
  std::string dir = fresh_folder("atomic");
  std::string path = join_path(dir, "store.json");
  ASSERT_TRUE(write_file_atomic(path, "one").ok());
  ASSERT_TRUE(write_file_atomic(path, "two", 0600).ok());
  EXPECT_EQ(*read_text_file(path), "two");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string starter = join_path(dir, "starter.yaml");
  EXPECT_EQ(*create_file_exclusive(starter, "first"), true);
  EXPECT_EQ(*create_file_exclusive(starter, "second"), false);
  EXPECT_EQ(*read_text_file(starter), "first");
  auto entries = list_folder(dir);
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 2u);  // no temporary files left behind
}

TEST(Files, PathsAndCanonical) {
  EXPECT_EQ(join_path("/a/", "/b"), "/a/b");
  EXPECT_EQ(file_name_of("/a/b.txt"), "b.txt");
  EXPECT_EQ(parent_of("/a/b.txt"), "/a");
  EXPECT_EQ(parent_of("/a"), "/");
  std::string dir = fresh_folder("canon");
  ASSERT_TRUE(make_folders(join_path(dir, "x/y")).ok());
  auto c = canonical_path(dir + "/x/../x/y");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(file_name_of(*c), "y");
  auto bad = canonical_path(dir + "/nothing");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind(dir + "/nothing: ", 0), 0u);
}

TEST(Files, LiesInsideByName) {
  struct Case {
    const char* root;
    const char* path;
    bool inside;
  } cases[] = {
      {"/ws", "/ws", true},       {"/ws", "/ws/a", true},     {"/ws", "/wsx/a", false},
      {"/ws", "/w", false},       {"/", "/anything", true},   {"/ws/a", "/ws", false},
      {"", "/ws", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lies_inside(c.root, c.path), c.inside) << c.root << " " << c.path;
}

TEST(Files, PathBelowGivesTheNamesAfterTheRoot) {
  struct Case {
    const char* root;
    const char* path;
    std::optional<std::string> below;
  } cases[] = {
      {"/ws", "/ws", ""},          {"/ws", "/ws/a/b.txt", "a/b.txt"}, {"/ws", "/wsx/a", std::nullopt},
      {"/", "/a/b", "a/b"},        {"/", "/", ""},                    {"/ws/", "/ws//a/./b", "a/b"},
      {"/ws/a", "/ws", std::nullopt}, {"", "/ws", std::nullopt},      {"/ws", "/ws/a\\b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_below(c.root, c.path), c.below) << c.root << " " << c.path;
}

// A folder swapped for a link to an outside folder while the file in it is
// opened again and again: every open either fails or reads the inside file.
TEST(Files, OpenInsideNeverReadsThroughASwappedLink) {
  std::string dir = fresh_folder("swap");
  auto root_made = make_folders(join_path(dir, "ws/d"));
  ASSERT_TRUE(root_made.ok());
  ASSERT_TRUE(make_folders(join_path(dir, "out")).ok());
  auto root = canonical_path(join_path(dir, "ws"));
  ASSERT_TRUE(root.ok());
  std::ofstream(join_path(*root, "d/f"), std::ios::binary) << "inside";
  std::ofstream(join_path(dir, "out/f"), std::ios::binary) << "OUTSIDE";
  ASSERT_EQ(::symlink(join_path(dir, "out").c_str(), join_path(*root, "l").c_str()), 0);

  // A link that stays inside is followed as before.
  ASSERT_EQ(::symlink(join_path(*root, "d").c_str(), join_path(*root, "same").c_str()), 0);
  auto through = OpenFile::open_inside(*root, join_path(*root, "same/f"));
  ASSERT_TRUE(through.ok());
  EXPECT_EQ(*through->read_at(0, 10), "inside");
  // One that leads out is refused, and so is a canonical path that no longer is.
  auto out = OpenFile::open_inside(*root, join_path(*root, "l/f"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), kOutsideWorkspace);
  EXPECT_FALSE(OpenFile::open_canonical(join_path(*root, "same/f")).ok());
  EXPECT_TRUE(OpenFile::open_canonical(*root + "//d/./f").ok());

  std::atomic<bool> stop{false};
  const std::string a = join_path(*root, "d"), b = join_path(*root, "l");
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop)
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
  });
  int opened = 0, outside = 0;
  const std::string target = join_path(*root, "d/f");
  for (int i = 0; i < 4000; ++i) {
    for (bool canonical : {false, true}) {
      auto f = canonical ? OpenFile::open_canonical(target) : OpenFile::open_inside(*root, target);
      if (!f) continue;
      ++opened;
      if (*f->read_at(0, 10) != "inside") ++outside;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(opened, 0);
  EXPECT_GT(swaps.load(), 0);
}

// Temporary files of our own pattern that a killed save left are removed by
// the next save once they are old; other names, and young ones, stay.
TEST(Files, NextSaveRemovesStaleTemporaryFiles) {
  std::string dir = fresh_folder("stale");
  std::string path = join_path(dir, "store.json");
  auto make = [&](const std::string& name, int64_t age_s) {
    std::string full = join_path(dir, name);
    std::ofstream(full) << "left";
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - age_s;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    EXPECT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
    return full;
  };
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string own = std::to_string(::getpid()), gone = std::to_string(ended);

  std::vector<std::string> removed = {make(".store.json.tmp-a1b2c3", 3600),
                                      make(".store.json.tmp-" + gone + "-d4e5f6", 0),
                                      make(".store.json.tmp-1-a1b2c3", 3600)};
  std::vector<std::string> kept = {make(".store.json.tmp-d4e5f6", 0),
                                   make(".store.json.tmp-" + own + "-d4e5f6", 3600),
                                   make(".other.json.tmp-" + gone + "-a1b2c3", 3600),
                                   make(".store.json.tmp-a1b2c3x", 3600),
                                   make(".store.json.tmp-x" + gone + "-a1b2c3", 3600)};
  ASSERT_TRUE(write_file_atomic(path, "{}").ok());
  for (const auto& f : removed) EXPECT_FALSE(stat_path(f).ok()) << f;
  for (const auto& f : kept) EXPECT_TRUE(stat_path(f).ok()) << f;
  EXPECT_EQ(*read_file_capped(path, 10), "{}");
}

// A save killed at any moment of its write leaves no temporary file that
// outlives the next save: the data goes to an unnamed file first, and the next
// save removes a name the killed writer had just linked.
TEST(Files, KilledSavesLeaveNoTemporaryFile) {
  std::string dir = fresh_folder("killed");
  std::string path = join_path(dir, "store.json");
  const std::string data(8 << 20, 'x');
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) (void)write_file_atomic(path, data);
    }
    // Killed somewhere inside a save: after the first one and a little more.
    for (int i = 0; i < 2000 && !stat_path(path).ok(); ++i) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(3000 + 2000 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(write_file_atomic(path, data).ok());
  auto entries = list_folder(dir);
  ASSERT_TRUE(entries.ok());
  for (const auto& e : *entries) EXPECT_EQ(e.name, "store.json");
  EXPECT_EQ(stat_path(path)->size, data.size());
}
