/*
 * Checks the answers of browse_folders against real folders built in a scratch folder. With no
 * path it offers starting places, and with a path it lists the subfolders together with the
 * canonical path and its parent. Each answer is a JSON object with dirs, parent and path, so the
 * tests compare names, single fields or the whole written text. Expected paths are built from the
 * canonical scratch path, because the scratch folder itself may be reached through a link.
 */
#include "studio/server/folder_browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

std::vector<std::string> names_of(const core::Json& answer) {
  std::vector<std::string> out;
  for (const auto& d : answer["dirs"]) out.push_back(d["name"].get<std::string>());
  return out;
}

TEST(FolderBrowser, PlacesAreTheHomeFoldersThenTheRoot) {
  ScratchFolder scratch("browse_places");
  const std::string home = scratch.file("home");
  for (const char* sub : {"Documents", "Downloads", "Music"}) std::filesystem::create_directories(home + "/" + sub);
  std::filesystem::create_directories(scratch.file("elsewhere"));
  // A redirected Desktop: a link is followed for a place.
  std::filesystem::create_directory_symlink(scratch.file("elsewhere"), home + "/Desktop");
  // A plain file under the name of a usual home folder must not turn up as a place.
  scratch.write("home/Videos", "a file, not a folder");

  // An absent path and an empty one both ask for the places.
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto answer = browse_folders(path, home);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(names_of(*answer), (std::vector<std::string>{"Home", "Documents", "Desktop", "Downloads", "Music", "/"}));
    EXPECT_TRUE((*answer)["path"].is_null());
    EXPECT_TRUE((*answer)["parent"].is_null());
    EXPECT_EQ((*answer)["dirs"][0]["path"], home);
    EXPECT_EQ((*answer)["dirs"][2]["path"], home + "/Desktop");  // as joined, not made canonical
    EXPECT_EQ((*answer)["dirs"][5]["path"], "/");
  }
  auto without_home = browse_folders(std::nullopt, std::nullopt);
  ASSERT_TRUE(without_home.ok());
  EXPECT_EQ(core::write_json(*without_home), R"({"dirs":[{"name":"/","path":"/"}],"parent":null,"path":null})");
  // A home that does not exist is no error: its entries drop out and the root remains.
  auto missing_home = browse_folders(std::nullopt, scratch.file("nobody"));
  EXPECT_EQ(names_of(*missing_home), std::vector<std::string>{"/"});
}

TEST(FolderBrowser, ListsSubfoldersSortedWithoutHiddenOnesOrLinks) {
  ScratchFolder scratch("browse_list");
  const std::string root = std::filesystem::canonical(scratch.path()).string();
  // The literal is split after \x89 because a hex escape would otherwise swallow the c of "clair"
  // as another digit.
  for (const char* name : {"beta", "Alpha", "alpha2", ".git", "$RECYCLE.BIN", "Zeta", "\xC3\x89" "clair", "target"})
    std::filesystem::create_directories(scratch.file(std::string("list/") + name));
  scratch.write("list/file.txt", "x");
  std::filesystem::create_directory_symlink(scratch.file("list/target"), scratch.file("list/link"));

  auto answer = browse_folders(scratch.file("list/../list/"), std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Case is ignored for ASCII letters, so "alpha2" comes before "beta" and "target" before "Zeta";
  // the name starting with byte C3 sorts after them.
  EXPECT_EQ(names_of(*answer),
            (std::vector<std::string>{"Alpha", "alpha2", "beta", "target", "Zeta", "\xC3\x89" "clair"}));
  EXPECT_EQ((*answer)["path"], root + "/list");
  EXPECT_EQ((*answer)["parent"], root);
  EXPECT_EQ((*answer)["dirs"][0]["path"], root + "/list/Alpha");
}

TEST(FolderBrowser, RootFilesAndMissingPaths) {
  auto root = browse_folders(std::string("/"), std::nullopt);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ((*root)["path"], "/");
  EXPECT_TRUE((*root)["parent"].is_null());

  ScratchFolder scratch("browse_edges");
  const std::string canonical = std::filesystem::canonical(scratch.path()).string();
  scratch.write("file.txt", "x");
  auto file = browse_folders(scratch.file("file.txt"), std::nullopt);
  ASSERT_TRUE(file.ok());
  // A path to a file still succeeds, with no subfolders and the containing folder as parent.
  EXPECT_EQ(core::write_json(*file),
            core::write_json(core::Json{{"dirs", core::Json::array()}, {"parent", canonical}, {"path", canonical + "/file.txt"}}));

  const std::string missing = scratch.file("missing");
  auto gone = browse_folders(missing, std::nullopt);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().starts_with(missing + ": ")) << gone.error();
}

}  // namespace
}  // namespace orv::studio
