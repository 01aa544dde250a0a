/*
 * Covers the list of workspace folders from text cleaning up to changes made by several processes
 * at once. The free functions work on a plain Folders value, while SharedFolders takes request
 * bodies, changes its list and saves it to the file that load_folders_file reads back. Tests that
 * save first point ORV_STUDIO_CONFIG at a scratch folder, so they share no state with a real
 * configuration. Paths are stored in canonical form and then compared as exact text, which is why
 * expected values go through std::filesystem::canonical.
 */
#include "studio/server/folder_list.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "studio/server/scoped_env.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using testing::ScopedEnv;
using orv::testing::ScratchFolder;

// Takes any JSON value rather than a string, so that a test can also send a path of the wrong
// type, such as the number 5.
core::Json body_with_path(const core::Json& path) {
  core::Json body = core::Json::object();
  body["path"] = path;
  return body;
}

TEST(FolderList, TextCleaning) {
  // Every quote at either end goes, not just one pair, while a quote inside stays: ""/a"b""
  // becomes /a"b. A lone quote leaves empty text.
  const std::vector<std::pair<std::string, std::string>> quotes = {
      {"\"\"/a\"b\"\"", "/a\"b"}, {"\"", ""}, {"plain", "plain"}, {"", ""}};
  for (const auto& [in, out] : quotes) EXPECT_EQ(trim_quotes(in), out) << in;

  // The prefix counts only at the start, in lower case and with a third slash, which stays as the
  // root of the path. Percent escapes are kept, so My%20Data is not turned into a name with a
  // space.
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"file:///tmp/ws", "/tmp/ws"},
      {"file:///tmp/My%20Data", "/tmp/My%20Data"},
      {"file://tmp/ws", "file://tmp/ws"},
      {"FILE:///tmp/ws", "FILE:///tmp/ws"},
      {"/tmp/file:///x", "/tmp/file:///x"},
  };
  for (const auto& [in, out] : urls) EXPECT_EQ(strip_file_url_prefix(in), out) << in;

  // Outer white space goes first, here including the three-byte em space, then the quotes, then
  // the URL prefix. Each step exposes the next: the prefix is not at the start until the quote
  // before it is gone.
  EXPECT_EQ(clean_pasted_path("\xE2\x80\x83 \"file:///tmp/ws\"\n"), "/tmp/ws");
  EXPECT_EQ(clean_pasted_path("\" /tmp/ws \""), " /tmp/ws ");  // nothing trimmed after the quotes
}

TEST(FolderList, AddKeepsOneCanonicalEntryAndMovesLast) {
  ScratchFolder scratch("folders_add");
  std::filesystem::create_directories(scratch.file("a"));
  std::filesystem::create_directories(scratch.file("b"));
  std::string file = scratch.write("f.txt", "x");
  const std::string root = std::filesystem::canonical(scratch.path()).string();

  Folders folders;
  auto a = add_folder(folders, scratch.file("a/../a/"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, root + "/a");
  ASSERT_TRUE(add_folder(folders, scratch.file("b")).ok());
  auto again = add_folder(folders, scratch.file("a"));
  ASSERT_TRUE(again.ok());
  // Adding a folder again leaves it in its old position and makes no second entry; only last moves
  // back to it.
  EXPECT_EQ(folders, (Folders{{root + "/a", root + "/b"}, root + "/a"}));

  auto not_folder = add_folder(folders, file);
  ASSERT_FALSE(not_folder.ok());
  // The message names the canonical path, since the file exists and could be resolved. For the
  // missing path below, the message starts with the text as it was given.
  EXPECT_EQ(not_folder.error(), root + "/f.txt is not a folder");
  auto missing = add_folder(folders, scratch.file("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with(scratch.file("none") + ": ")) << missing.error();
  EXPECT_EQ(folders, (Folders{{root + "/a", root + "/b"}, root + "/a"}));  // unchanged by failures
}

TEST(FolderList, RemoveAndLast) {
  Folders folders{{"/a", "/b", "/c", "/b"}, "/b"};
  remove_folder(folders, "/B");  // byte for byte: nothing
  EXPECT_EQ(folders, (Folders{{"/a", "/b", "/c", "/b"}, "/b"}));
  // Both copies of "/b" go in one call. As "/b" was also last, last falls to the final remaining
  // entry, "/c".
  remove_folder(folders, "/b");
  EXPECT_EQ(folders, (Folders{{"/a", "/c"}, "/c"}));
  remove_folder(folders, "/a");  // not last: last stays
  EXPECT_EQ(folders, (Folders{{"/c"}, "/c"}));
  remove_folder(folders, "/c");
  // Removing the final entry clears last too, which is then written as null rather than as empty
  // text.
  EXPECT_EQ(folders, Folders{});
  EXPECT_EQ(core::write_json(folders_to_json(folders)), R"({"folders":[],"last":null})");
  EXPECT_EQ(core::write_json(folders_to_json(Folders{{"/x", "/y"}, "/y"})), R"({"folders":["/x","/y"],"last":"/y"})");
}

TEST(FolderList, RoutesChangeAndSaveTheList) {
  ScratchFolder scratch("folders_routes");
  ScopedEnv env;
  // Set before any change is made, since adding and removing write the configuration file.
  env.set("ORV_STUDIO_CONFIG", scratch.file("cfg"));
  std::filesystem::create_directories(scratch.file("ws one"));
  const std::string ws = std::filesystem::canonical(scratch.file("ws one")).string();

  SharedFolders shared;
  // No object, no path member and a path that is not a string all get the same message.
  for (const core::Json& bad : {core::Json(nullptr), core::Json::array(), body_with_path(5), core::Json::object()}) {
    auto r = shared.add_from_body(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no path given");
  }
  auto added = shared.add_from_body(body_with_path("  \"file://" + scratch.file("ws one") + "\"  "));
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ((*added)["added"], ws);
  EXPECT_EQ(core::write_json((*added)["folders"]), core::write_json(folders_to_json(Folders{{ws}, ws})));
  EXPECT_TRUE(shared.contains(ws));
  // The lookup compares the text exactly, so a trailing slash is enough to miss the entry.
  EXPECT_FALSE(shared.contains(ws + "/"));
  EXPECT_EQ(load_folders_file(), (Folders{{ws}, ws}));

  auto failed = shared.add_from_body(body_with_path(scratch.file("missing")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(shared.snapshot(), (Folders{{ws}, ws}));

  // Remove: the text as sent, no cleaning; a missing path still saves and answers.
  EXPECT_EQ(core::write_json(shared.remove_from_body(core::Json::object())),
            core::write_json(folders_to_json(Folders{{ws}, ws})));
  // The leading space makes this a different text, so nothing is removed and the unchanged list is
  // the answer.
  EXPECT_EQ(core::write_json(shared.remove_from_body(body_with_path(" " + ws))),
            core::write_json(folders_to_json(Folders{{ws}, ws})));
  EXPECT_EQ(core::write_json(shared.remove_from_body(body_with_path(ws))), R"({"folders":[],"last":null})");
  EXPECT_EQ(load_folders_file(), Folders{});
}

TEST(FolderList, ConcurrentAddsAllLand) {
  ScratchFolder scratch("folders_threads");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.file("cfg"));
  constexpr int kFolders = 16;
  for (int i = 0; i < kFolders; ++i) std::filesystem::create_directories(scratch.file("d" + std::to_string(i)));
  SharedFolders shared;
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it while the threads run. The result
  // is checked through the size of the list, as the order in which the threads get their turn is
  // open.
  for (int i = 0; i < kFolders; ++i)
    threads.emplace_back([&, i] { (void)shared.add_from_body(body_with_path(scratch.file("d" + std::to_string(i)))); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.snapshot().folders.size(), size_t{kFolders});
  // The saved file holds the list after the last whole change.
  EXPECT_EQ(load_folders_file(), shared.snapshot());
}

}  // namespace
}  // namespace orv::studio

namespace orv::studio {
namespace {

// Two studios on one configuration folder: each change re-reads the file under
// its lock, so neither loses what the other added or removed.
TEST(FolderList, TwoStudiosOnOneConfigurationKeepEachOthersChanges) {
  ScratchFolder scratch("folders_shared");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.file("cfg"));
  for (const char* name : {"x", "y", "z"}) std::filesystem::create_directories(scratch.file(name));
  auto canonical = [&](const char* name) { return std::filesystem::canonical(scratch.file(name)).string(); };
  const std::string x = canonical("x"), y = canonical("y"), z = canonical("z");

  // Neither object is told about the other's changes, so the file is their only link.
  SharedFolders first, second;  // each started with what the file held then: nothing
  ASSERT_TRUE(first.add_from_body(body_with_path(x)));
  ASSERT_TRUE(second.add_from_body(body_with_path(y)));
  EXPECT_EQ(load_folders_file(), (Folders{{x, y}, y}));
  // The first studio has not seen y in its own list; y surviving here shows that the add started
  // from the file and not from memory.
  ASSERT_TRUE(first.add_from_body(body_with_path(z)));
  EXPECT_EQ(load_folders_file(), (Folders{{x, y, z}, z}));
  (void)second.remove_from_body(body_with_path(x));
  // z was last before x was removed, so last stays z.
  EXPECT_EQ(load_folders_file(), (Folders{{y, z}, z}));
  EXPECT_EQ(second.snapshot(), (Folders{{y, z}, z}));
}

TEST(FolderList, TwoProcessesAddingAtOnceLoseNothing) {
  ScratchFolder scratch("folders_processes");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.file("cfg"));
  constexpr int kEach = 20;
  std::vector<std::string> expected;
  // The folders are made before the processes start, so the children do nothing but add. expected
  // holds the paths of process 0 first and then those of process 1, which the index p * kEach + i
  // relies on: process 1 with i = 3 takes entry 23.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kEach; ++i) {
      std::string dir = scratch.file("p" + std::to_string(p) + "_" + std::to_string(i));
      std::filesystem::create_directories(dir);
      expected.push_back(std::filesystem::canonical(dir).string());
    }
  (void)config_dir();

  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Built after the fork, so each child has a list object of its own and meets the other child
      // only through the file.
      SharedFolders studio(load_folders_file());
      // A child's test failures would not reach the parent's results, so they are counted and
      // passed on as the exit status. Leaving through _exit skips the exit handlers and stream
      // buffers inherited from the parent.
      int failures = 0;
      for (int i = 0; i < kEach; ++i)
        if (!studio.add_from_body(body_with_path(expected[static_cast<size_t>(p * kEach + i)]))) ++failures;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> stored = load_folders_file().folders;
  // The two children interleave in no fixed order, so both sides are sorted and compared as sets
  // that also show duplicates.
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace orv::studio
