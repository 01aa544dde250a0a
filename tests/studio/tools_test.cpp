/*
 * Checks how the studio finds its helper programs pelk and ffmpeg: first through a variable naming
 * the file, then in the tools folder, the program folder and the absolute entries of PATH. Each
 * test builds a small tree under a fresh temporary folder and fills vars_, then find() runs the
 * search against both. The environment is a lookup over vars_, so these searches do not depend on
 * the machine's own variables. The last two tests take the splitting of PATH and the search for
 * the running process by themselves.
 */
#include "studio/readers/tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace orv::studio {
namespace {

namespace fs = std::filesystem;

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orv-tools-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in place, so pattern holds the final path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    program_ = root_ + "/app";
    fs::create_directories(program_ + "/tools");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes a file (and its folders) with the given mode.
  std::string file(const std::string& relative, fs::perms mode = fs::perms::owner_all) {
    // The default mode includes the execute bit, so a file counts as a tool unless a test passes a
    // narrower mode. Missing parent folders are made on the way.
    fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, mode);
    return p.string();
  }
  std::string folder(const std::string& relative) {
    fs::path p = fs::path(root_) / relative;
    fs::create_directories(p);
    return p.string();
  }

  EnvLookup env() const {
    // The lambda reads vars_ through this at the time of each call, so it sees later changes but
    // must not outlive the fixture.
    return [this](const char* name) -> std::optional<std::string> {
      auto it = vars_.find(name);
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
  }
  Tools find() const { return find_tools(env(), program_); }

  std::string root_;
  std::string program_;
  std::map<std::string, std::string> vars_;
};

TEST_F(ToolsTest, ToolFoldersAreToolsThenTheProgramFolder) {
  Tools tools = find();
  EXPECT_EQ(tools.tool_folders, (std::vector<std::string>{program_ + "/tools", program_}));
  EXPECT_FALSE(tools.pelk);
  EXPECT_FALSE(tools.ffmpeg);
}

TEST_F(ToolsTest, UnknownOrRelativeProgramFolderSearchesOnlyVariableAndPath) {
  const std::string on_path = file("bin/pelk");
  vars_["PATH"] = root_ + "/bin";
  // An empty or relative program folder adds no tool folders at all, neither itself nor its tools
  // subfolder, and leaves PATH to find the tool.
  for (const char* folder : {"", ".", "app"}) {
    Tools tools = find_tools(env(), folder);
    EXPECT_TRUE(tools.tool_folders.empty()) << folder;
    ASSERT_TRUE(tools.pelk) << folder;
    EXPECT_EQ(tools.pelk->path, on_path);
  }
}

TEST_F(ToolsTest, VariableNamingAnExecutableFileWins) {
  file("app/tools/pelk");
  const std::string named = file("elsewhere/my-pelk");
  vars_["ORV_STUDIO_PELK"] = named;
  Tools tools = find();
  ASSERT_TRUE(tools.pelk);
  // The variable beats a tool in the first folder searched, and the file may have any name. The
  // true records that the variable gave the path.
  EXPECT_EQ(*tools.pelk, (FoundTool{named, true}));
}

TEST_F(ToolsTest, UnusableVariableIsIgnored) {
  const std::string in_tools = file("app/tools/pelk");
  const std::string not_executable = file("elsewhere/plain", fs::perms::owner_read | fs::perms::owner_write);
  const std::string a_folder = folder("elsewhere/dir");
  // Each value fails differently: empty, a folder, a missing path, a file without the execute bit,
  // and bytes that are not UTF-8. In each case the search goes on as if the variable were unset,
  // and the flag is false.
  for (const std::string& value :
       {std::string(), a_folder, root_ + "/nothing-here", not_executable, std::string("\xff\xfe")}) {
    vars_["ORV_STUDIO_PELK"] = value;
    Tools tools = find();
    ASSERT_TRUE(tools.pelk) << value;
    EXPECT_EQ(*tools.pelk, (FoundTool{in_tools, false})) << value;
  }
}

TEST_F(ToolsTest, SearchOrderIsToolsThenProgramThenPathInOrder) {
  vars_["PATH"] = root_ + "/p1:" + root_ + "/p2";
  // Files are added from the lowest rank to the highest, so each new one must displace the result
  // before it.
  const std::string p2 = file("p2/pelk");
  EXPECT_EQ(find().pelk->path, p2);
  const std::string p1 = file("p1/pelk");
  EXPECT_EQ(find().pelk->path, p1);
  const std::string own = file("app/pelk");
  EXPECT_EQ(find().pelk->path, own);
  const std::string tools = file("app/tools/pelk");
  EXPECT_EQ(find().pelk->path, tools);
}

TEST_F(ToolsTest, RelativePathEntryIsIgnored) {
  file("rel/pelk");
  const std::string absolute = file("abs/pelk");
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  // From inside root_ the entry "rel" really leads to an executable pelk, so the test would fail
  // if relative entries were followed.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  vars_["PATH"] = "rel::.:" + root_ + "/abs";
  Tools tools = find();
  // Goes back before the checks on the result, so a failed one does not leave the process in a
  // folder that TearDown removes.
  ASSERT_EQ(::chdir(old_cwd), 0);
  ASSERT_TRUE(tools.pelk);
  EXPECT_EQ(tools.pelk->path, absolute);
}

TEST_F(ToolsTest, NonExecutableFileAndFolderDoNotCount) {
  file("app/tools/pelk", fs::perms::owner_read | fs::perms::owner_write);
  // A folder usually has execute bits too, so the bit alone is not enough for a match.
  folder("app/pelk");
  vars_["PATH"] = root_ + "/bin";
  EXPECT_FALSE(find().pelk);
  const std::string on_path = file("bin/pelk");
  EXPECT_EQ(find().pelk->path, on_path);
}

TEST_F(ToolsTest, LinksAreFollowed) {
  const std::string target = file("real/pelk-1.2");
  fs::create_symlink(target, program_ + "/tools/pelk");
  // A link whose target is missing counts as no tool.
  fs::create_symlink(root_ + "/missing", program_ + "/tools/ffmpeg");
  Tools tools = find();
  ASSERT_TRUE(tools.pelk);
  EXPECT_EQ(tools.pelk->path, program_ + "/tools/pelk");  // as found, not resolved
  EXPECT_FALSE(tools.ffmpeg);
}

TEST_F(ToolsTest, EachToolIsFoundOnItsOwn) {
  const std::string ffmpeg = file("app/ffmpeg");
  const std::string pelk_named = file("x/pelk");
  vars_["ORV_STUDIO_PELK"] = pelk_named;
  vars_["ORV_STUDIO_FFMPEG"] = root_ + "/no-such-ffmpeg";
  Tools tools = find();
  EXPECT_EQ(tools.pelk, (FoundTool{pelk_named, true}));
  // The unusable ffmpeg variable falls back to the program folder, while pelk keeps its own
  // variable: neither result affects the other.
  EXPECT_EQ(tools.ffmpeg, (FoundTool{ffmpeg, false}));

  vars_.erase("ORV_STUDIO_PELK");
  fs::remove(pelk_named);
  tools = find();
  EXPECT_FALSE(tools.pelk);
  EXPECT_TRUE(tools.ffmpeg);
}

TEST(SearchPathTest, SplitsOnColonsKeepingAbsoluteEntries) {
  struct Case {
    const char* path;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {":", {}},
      {"/usr/bin", {"/usr/bin"}},
      {"/a::b:./c:/d/:", {"/a", "/d/"}},
      {"\"/q;x\":/y", {"/y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_search_path(c.path), c.entries) << c.path;
}

TEST(FindToolsTest, ProcessSearchUsesTheProgramFolder) {
  // Which tools turn up depends on the machine, so just the folders are checked.
  Tools tools = find_tools();
  ASSERT_EQ(tools.tool_folders.size(), 2u);
  EXPECT_EQ(tools.tool_folders[0], tools.tool_folders[1] + "/tools");
  EXPECT_EQ(tools.tool_folders[1].front(), '/');
}

}  // namespace
}  // namespace orv::studio
