/*
 * Tests the listing of a folder's direct subfolders as JSON entries and the order they are shown
 * in. FolderListing::open starts a listing and next_subfolder_json is called until it returns
 * nothing; sorting is a separate step that the caller does with compare_by_name_member. The
 * listing tests use real folders and links on disk, while the order tests sort entries made by
 * hand.
 */
#include "studio/workspace/folder_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;
namespace fs = std::filesystem;

// A folder that cannot be opened gives an empty list, just like one without subfolders. The sort
// is stable so that names that compare equal stay in listing order.
std::vector<core::Json> list_sorted(const std::string& folder) {
  std::vector<core::Json> entries;
  if (auto listing = FolderListing::open(folder)) {
    while (auto entry = next_subfolder_json(*listing)) entries.push_back(std::move(*entry));
  }
  std::stable_sort(entries.begin(), entries.end(), compare_by_name_member);
  return entries;
}

std::vector<std::string> names_of(const std::vector<core::Json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.value("name", std::string("?")));
  return out;
}

TEST(SubfolderListing, LeavesOutHiddenDollarLinkedAndPlainEntries) {
  ScratchFolder root("subfolders");
  const std::string dir = root.path() + "/pick";
  for (const char* name : {"beta", "Alpha", "alpha2", ".git", ".hidden", "$Recycle.Bin", "$x"})
    fs::create_directories(dir + "/" + name);
  root.write("pick/file.txt", "x");
  root.write("pick/.dotfile", "x");
  root.write("elsewhere/inner/x.txt", "x");
  // The first two links lead to real folders and are still left out, so an entry is judged by
  // itself and not by its target.
  fs::create_directory_symlink(root.path() + "/elsewhere", dir + "/linked");
  fs::create_directory_symlink(dir + "/beta", dir + "/beta-link");
  fs::create_symlink(dir + "/file.txt", dir + "/file-link");
  fs::create_directory_symlink(dir + "/missing", dir + "/dangling");

  auto entries = list_sorted(dir);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
  for (const auto& e : entries) {
    EXPECT_EQ(e.size(), 2u);
    EXPECT_EQ(e["path"], dir + "/" + e["name"].get<std::string>());
  }
}

TEST(SubfolderListing, FilesOnlyOrUnlistableGivesNothing) {
  ScratchFolder root("subfolders_files");
  root.write("only/a.txt", "a");
  root.write("only/b.wav", "b");
  EXPECT_TRUE(list_sorted(root.path() + "/only").empty());
  EXPECT_TRUE(list_sorted(root.path() + "/only/a.txt").empty());
  EXPECT_TRUE(list_sorted(root.path() + "/nowhere").empty());
  EXPECT_FALSE(FolderListing::open(root.path() + "/nowhere"));

  // At the end the listing stays at its end.
  auto listing = FolderListing::open(root.path() + "/only");
  ASSERT_TRUE(listing);
  EXPECT_FALSE(next_subfolder_json(*listing));
  EXPECT_FALSE(next_subfolder_json(*listing));
}

TEST(SubfolderListing, NamesThatAreNotTextAreReplaced) {
  ScratchFolder root("subfolders_bytes");
  const std::string dir = root.path() + "/bytes";
  // The byte FF never occurs in UTF-8. The literal is split because the hex escape would otherwise
  // take the e as another digit.
  fs::create_directories(dir + "/caf\xFF" "e");
  auto entries = list_sorted(dir);
  ASSERT_EQ(entries.size(), 1u);
  // One U+FFFD, bytes EF BF BD, stands for the bad byte in both name and path.
  EXPECT_EQ(entries[0]["name"], "caf\xEF\xBF\xBD" "e");
  EXPECT_EQ(entries[0]["path"], dir + "/caf\xEF\xBF\xBD" "e");
  // The JSON writer takes it as it is.
  EXPECT_EQ(core::write_json(entries[0]["name"]), "\"caf\xEF\xBF\xBD" "e\"");
}

core::Json named(const std::string& name) { return core::Json{{"name", name}, {"path", "/p/" + name}}; }

// Returns paths instead of names, which also tells apart entries whose name is missing or not
// text.
std::vector<std::string> sort_names(const std::vector<core::Json>& given) {
  auto entries = given;
  std::stable_sort(entries.begin(), entries.end(), compare_by_name_member);
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.contains("path") ? e["path"].get<std::string>() : "-");
  return out;
}

TEST(SubfolderOrder, FullLowerCaseThenBytesStable) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> order;
  };
  // É and é both fold to the bytes C3 A9, so b and a decide; unfolded, É as C3 89 would come
  // first. Bytes count as unsigned, which puts C3 after the 7A of z. The Greek pair folds to equal
  // text and keeps its order.
  const std::vector<Case> cases = {
      {{"beta", "Alpha", "alpha2"}, {"Alpha", "alpha2", "beta"}},
      // Equal lower-case forms keep the listing's order, whichever it was.
      {{"Alpha", "ALPHA", "alpha"}, {"Alpha", "ALPHA", "alpha"}},
      {{"alpha", "ALPHA", "Alpha"}, {"alpha", "ALPHA", "Alpha"}},
      // A prefix sorts first.
      {{"abc", "AB", "a"}, {"a", "AB", "abc"}},
      // U+0130 lowers to "i" and U+0307 (CC 87), so it sorts after "ix", and
      // by its bytes after "iy" too.
      {{"\xC4\xB0x", "ix"}, {"ix", "\xC4\xB0x"}},
      {{"\xC4\xB0x", "iy", "ix"}, {"ix", "iy", "\xC4\xB0x"}},
      // Non-ASCII letters fold too (É to é), then bytes decide.
      {{"\xC3\x89" "b", "\xC3\xA9" "a"}, {"\xC3\xA9" "a", "\xC3\x89" "b"}},
      {{"\xC3\xA9", "z", "Z"}, {"z", "Z", "\xC3\xA9"}},
      {{"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"}, {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"}},
  };
  for (const auto& c : cases) {
    std::vector<core::Json> entries;
    for (const auto& n : c.names) entries.push_back(named(n));
    std::vector<std::string> expected;
    for (const auto& n : c.order) expected.push_back("/p/" + n);
    EXPECT_EQ(sort_names(entries), expected) << c.names.front();
  }
}

TEST(SubfolderOrder, MissingOrNonTextNameCountsAsEmpty) {
  core::Json no_name = core::Json{{"path", "/p/none"}};
  core::Json number_name = core::Json{{"name", 5}, {"path", "/p/number"}};
  core::Json not_object = core::Json::array({"a"});
  EXPECT_TRUE(compare_by_name_member(no_name, named("a")));
  EXPECT_FALSE(compare_by_name_member(named("a"), no_name));
  // False both ways means that the two are equal, as a sort needs for keys that both count as
  // empty.
  EXPECT_FALSE(compare_by_name_member(no_name, number_name));
  EXPECT_FALSE(compare_by_name_member(number_name, no_name));
  EXPECT_TRUE(compare_by_name_member(not_object, named("a")));
  // number_name and no_name tie as empty, so they come before "b" and keep the order given.
  EXPECT_EQ(sort_names({named("b"), number_name, no_name}),
            (std::vector<std::string>{"/p/number", "/p/none", "/p/b"}));
}

}  // namespace
}  // namespace orv::studio
