/*
 * Checks how paths sent by a client are held inside the workspace and how the workspace is listed.
 * A path is judged first by its text and then by its canonical form, so links are resolved before
 * the comparison, and only regular files open. The scan walks the folder without following links,
 * skips certain names and stops at a file limit. The tests build real folders with links and
 * pipes, because these rules depend on what the file system reports.
 */
#include "studio/workspace/workspace_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;
namespace fs = std::filesystem;

// Both stages of refusal give this same text, so the answer does not tell whether a link or the
// path itself led outside.
constexpr const char* kOutside = "the path must stay inside the workspace";

// Keeps the order of the list, so comparing the result also checks the sorting.
std::vector<std::string> paths_of(const std::vector<FileEntry>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// The workspace has a folder beside it named "outside". Two links, "out" and "secret-link.txt",
// lead there, while "inner-link.txt" points to a file within the workspace.
class WorkspaceFiles : public ::testing::Test {
 protected:
  WorkspaceFiles() : root_("ws_files") {
    ws_ = root_.path() + "/ws";
    root_.write("ws/a.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
    root_.write("ws/sub/b.txt", "hello");
    root_.write("outside/secret.txt", "secret");
    fs::create_directory_symlink(root_.path() + "/outside", ws_ + "/out");
    fs::create_symlink(root_.path() + "/outside/secret.txt", ws_ + "/secret-link.txt");
    fs::create_symlink(ws_ + "/sub/b.txt", ws_ + "/inner-link.txt");
  }
  std::string canonical(const std::string& p) const { return fs::canonical(p).string(); }

  ScratchFolder root_;
  std::string ws_;
};

TEST_F(WorkspaceFiles, RefusesPathsThatLeaveTheWorkspace) {
  // Refused by their text, before the file system is asked: none of these exist.
  for (const char* path : {"../x", "a/../../x", "/abs", "\\x", "C:\\x", "c:x", "C:/x", "\\\\server\\share\\x",
                           "sub/../a.wav", ".."}) {
    // Drive letters and backslashes are refused on every platform. "sub/../a.wav" would end up
    // inside again, yet any ".." component is enough for refusal.
    auto r = confine_to_workspace(ws_, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), kOutside) << path;
  }
  // Refused after canonical forms are compared: links inside that lead out.
  for (const char* path : {"out/secret.txt", "out", "secret-link.txt"}) {
    // These names look harmless as text, so only resolving the links can show that they leave.
    auto r = open_workspace_file(ws_, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), kOutside) << path;
  }
}

TEST_F(WorkspaceFiles, CurrentFolderComponentsNameTheSameFile) {
  auto plain = open_workspace_file(ws_, "a.wav");
  auto dotted = open_workspace_file(ws_, "./a.wav");
  auto inner = open_workspace_file(ws_, "sub/./b.txt");
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(dotted) << dotted.error();
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(plain->full_path, canonical(ws_ + "/a.wav"));
  EXPECT_EQ(dotted->full_path, plain->full_path);
  // The whole entry is equal, not just the full path, so one file has one identity however it was
  // spelled.
  EXPECT_EQ(dotted->entry, plain->entry);
  EXPECT_EQ(plain->entry.path, "a.wav");
  EXPECT_EQ(plain->entry.format, "wav");
  EXPECT_EQ(inner->entry.path, "sub/b.txt");
}

TEST_F(WorkspaceFiles, LinkThatStaysInsideIsItsTarget) {
  auto r = open_workspace_file(ws_, "inner-link.txt");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->full_path, canonical(ws_ + "/sub/b.txt"));
  // The entry carries the target's path and not the link's name.
  EXPECT_EQ(r->entry.path, "sub/b.txt");
}

TEST_F(WorkspaceFiles, MissingFileNamesThePathAsSent) {
  auto r = open_workspace_file(ws_, "./nothing/missing.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("./nothing/missing.wav: ", 0), 0u) << r.error();
  // Something must follow the prefix, so that the message also gives a reason.
  EXPECT_GT(r.error().size(), std::string("./nothing/missing.wav: ").size());
}

TEST_F(WorkspaceFiles, EmptyPathPassesConfinementButDoesNotOpen) {
  // An empty path names the workspace folder itself, which is inside; opening then fails because a
  // folder is not a regular file.
  auto confined = confine_to_workspace(ws_, "");
  ASSERT_TRUE(confined) << confined.error();
  EXPECT_EQ(*confined, canonical(ws_));
  auto opened = open_workspace_file(ws_, "");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), canonical(ws_) + " is not a regular file");
}

TEST_F(WorkspaceFiles, FifoIsRefusedWithoutWaiting) {
  // A plain open of a pipe for reading waits until a writer comes. Nothing writes here, so an open
  // that waits would hang the test.
  ASSERT_EQ(::mkfifo((ws_ + "/pipe").c_str(), 0644), 0);
  auto r = open_workspace_file(ws_, "pipe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), canonical(ws_ + "/pipe") + " is not a regular file");
}

TEST_F(WorkspaceFiles, RelativePathsHoldForEverySpellingOfTheWorkspace) {
  fs::create_directory_symlink(ws_, root_.path() + "/ws-link");
  for (const std::string& workspace :
       {ws_, ws_ + "/", root_.path() + "/ws-link", root_.path() + "/ws/../ws", root_.path() + "/./ws"}) {
    // Entry paths are relative to the canonical workspace, so a trailing slash, a link or ".." in
    // the workspace's own name does not show in them.
    auto r = open_workspace_file(workspace, "sub/b.txt");
    ASSERT_TRUE(r) << workspace << ": " << r.error();
    EXPECT_EQ(r->entry.path, "sub/b.txt") << workspace;
    EXPECT_EQ(r->full_path, canonical(ws_ + "/sub/b.txt")) << workspace;
  }

  // The workspace as "." from inside it.
  auto before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before any assertion can
  // return.
  fs::current_path(ws_);
  auto dot = open_workspace_file(".", "sub/b.txt");
  auto dot_scan = scan_workspace_folder(".");
  fs::current_path(before);
  ASSERT_TRUE(dot) << dot.error();
  EXPECT_EQ(dot->entry.path, "sub/b.txt");
  ASSERT_TRUE(dot_scan) << dot_scan.error();
  EXPECT_EQ(paths_of(*dot_scan), (std::vector<std::string>{"a.wav", "sub/b.txt"}));
}

TEST_F(WorkspaceFiles, MissingWorkspaceFailsOnTheJoinedPath) {
  // There is no error of its own for a missing workspace; it appears as a failure of the requested
  // path.
  auto r = confine_to_workspace(root_.path() + "/no-such-ws", "a.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("a.wav: ", 0), 0u) << r.error();
}

class WorkspaceScan : public ::testing::Test {
 protected:
  // Only the path is set here. The workspace folder comes into being when a test writes into it,
  // which lets one test begin without it.
  WorkspaceScan() : root_("ws_scan") { ws_ = root_.path() + "/ws"; }
  ScratchFolder root_;
  std::string ws_;
};

TEST_F(WorkspaceScan, SkipsDotNamesLinksAndToolFolders) {
  // Names are matched by exact case: "target" is skipped but "Target" is listed. Names with a
  // leading dot are skipped for files and folders alike.
  for (const char* name : {"ws/.git/config", "ws/.hidden.txt", "ws/node_modules/a.js", "ws/Target/b.txt",
                           "ws/target/c.txt", "ws/venv/d.txt", "ws/.venv/e.txt", "ws/__pycache__/f.pyc",
                           "ws/a.txt", "ws/a/b.txt", "ws/B.txt", "ws/deep/er/still/x.txt", "elsewhere/y.txt"})
    root_.write(name, "x");
  // The scan leaves out even a link to a file inside, though opening such a link by name works.
  fs::create_symlink(ws_ + "/a.txt", ws_ + "/link-to-file.txt");
  fs::create_directory_symlink(root_.path() + "/elsewhere", ws_ + "/link-to-folder");
  ASSERT_EQ(::mkfifo((ws_ + "/pipe").c_str(), 0644), 0);

  auto r = scan_workspace_folder(ws_);
  ASSERT_TRUE(r) << r.error();
  // Sorted by bytes: upper case first, '.' (0x2E) before '/' (0x2F).
  EXPECT_EQ(paths_of(*r),
            (std::vector<std::string>{"B.txt", "Target/b.txt", "a.txt", "a/b.txt", "deep/er/still/x.txt"}));
  EXPECT_EQ((*r)[2].name, "a.txt");
  EXPECT_EQ((*r)[4].name, "x.txt");
}

TEST_F(WorkspaceScan, WorkspaceMustBeAFolder) {
  root_.write("plain.txt", "x");
  for (const std::string& workspace : {root_.path() + "/missing", root_.path() + "/plain.txt"}) {
    auto r = scan_workspace_folder(workspace);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), workspace + " is not a folder");
  }
  root_.write("ws/a.txt", "x");
  fs::create_directory_symlink(ws_, root_.path() + "/ws-link");
  // A link is accepted as the workspace itself; only links found during the walk are skipped.
  auto linked = folder_files(root_.path() + "/ws-link");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(paths_of(*linked), std::vector<std::string>{"a.txt"});
}

TEST_F(WorkspaceScan, StopsAtTheFileLimitInWalkOrder) {
  // Two folders: "b" is walked first (the stack is last in, first out).
  fs::create_directories(ws_ + "/a");
  fs::create_directories(ws_ + "/b");
  // The number is padded to five digits so that byte order equals number order. A failed assertion
  // in here leaves only the lambda, not the test.
  auto make = [&](const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/f%05d", i);
      std::FILE* f = std::fopen((folder + name).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
  };
  // Together 20001 files, one more than the limit.
  make(ws_ + "/a", 10001);
  make(ws_ + "/b", 10000);

  auto cut = scan_workspace_folder(ws_);
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_EQ(cut->size(), kWorkspaceFileLimit);
  // A list that was cut stays in walk order: all 10000 files of "b", then the first 10000 of "a".
  // The file left out is a/f10000.
  EXPECT_EQ(cut->front().path, "b/f00000");
  EXPECT_EQ((*cut)[9999].path, "b/f09999");
  EXPECT_EQ((*cut)[10000].path, "a/f00000");
  EXPECT_EQ(cut->back().path, "a/f09999");

  // Now exactly the limit is left, so nothing is cut and the list is sorted, with "a" first.
  fs::remove(ws_ + "/a/f10000");
  auto whole = scan_workspace_folder(ws_);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_EQ(whole->size(), kWorkspaceFileLimit);
  EXPECT_EQ(whole->front().path, "a/f00000");
  EXPECT_EQ(whole->back().path, "b/f09999");
}

TEST_F(WorkspaceScan, FilesToJsonKeepsListOrder) {
  root_.write("ws/z.txt", "zz");
  root_.write("ws/m.txt", "m");
  auto r = folder_files(ws_);
  ASSERT_TRUE(r) << r.error();
  // Passes the list in reverse, so a conversion that sorted by path would fail.
  std::vector<FileEntry> reversed(r->rbegin(), r->rend());
  core::Json j = files_to_json(reversed);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["path"], "z.txt");
  EXPECT_EQ(j[0]["size"], 2);
  EXPECT_EQ(j[1]["path"], "m.txt");
  EXPECT_EQ(j[1]["kind"], "text");
  // No files must give an empty array and not null, so a client can loop over it without a special
  // case.
  EXPECT_TRUE(files_to_json({}).is_array());
  EXPECT_TRUE(files_to_json({}).empty());
}

}  // namespace
}  // namespace orv::studio
