#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
