/*
 * Checks which files of a workspace find_folder_schemas takes for schemas, and in what order it
 * returns them. Each test lays out a scratch folder, runs the search and reduces the result to
 * relative paths, so membership and order are compared in one step. Names, folder depth, sorting
 * and symbolic links are covered in turn. Contents hardly matter here, as the files hold the same
 * small schema.
 */
#include "studio/schemas/schema_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "studio/readers/registry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

namespace fs = std::filesystem;
using orv::testing::ScratchFolder;

// One class with one slot, enough to load without problems, so a file's path alone decides the
// outcome.
constexpr const char* kSound = "classes: {A: {slots: [note]}}\n";

std::vector<std::string> files_of(const std::vector<Schema>& schemas) {
  std::vector<std::string> files;
  for (const auto& s : schemas) files.push_back(s.file);
  return files;
}

// The path must exist, as the result is dereferenced at once. Problem texts name the canonical
// path, which can differ from the scratch path when the temporary folder is itself reached through
// a link.
std::string canonical(const std::string& path) { return *platform::canonical_path(path); }

TEST(SchemaFilesTest, FindsSchemaFilesByFolderNameAndDepth) {
  ScratchFolder ws("schema_find");
  // Any .yaml or .yml file below the top-level schemas folder counts; elsewhere the name must end
  // in .linkml.yaml or .linkml.yml. Endings are case-sensitive, and .git, node_modules and target
  // are skipped, target also when nested. A file six folders down is found, one seven down is not.
  for (const char* name : {
           "schemas/a.yml", "x.linkml.yaml", "deep/er/x.linkml.yml", "schemas/sub/b.yaml",
           "a/b/c/d/e/f/six.linkml.yaml",
           // not schema files:
           "notes/a.yaml", "schemas/A.YAML", "schemas/c.yaml.bak", "schemas/readme.txt", "x.LINKML.yaml",
           "x.linkml.yaml.txt", ".git/schemas/x.yaml", ".git/x.linkml.yaml", "node_modules/x.linkml.yaml",
           "target/x.linkml.yaml", "sub/target/x.linkml.yaml", "a/b/c/d/e/f/g/seven.linkml.yaml",
           "sub/schemas/x.yaml"}) {
    ws.write(name, kSound);
  }
  auto schemas = find_folder_schemas(KnownSlotIds{"note"}, ws.path());
  EXPECT_EQ(files_of(schemas),
            (std::vector<std::string>{"a/b/c/d/e/f/six.linkml.yaml", "deep/er/x.linkml.yml", "schemas/a.yml",
                                      "schemas/sub/b.yaml", "x.linkml.yaml"}));
  for (const auto& s : schemas) EXPECT_TRUE(s.problems.empty()) << s.file;
}

TEST(SchemaFilesTest, PathsSortComponentByComponent) {
  // Compared as plain text "a-b.yaml" would come first, since '-' sorts before '/'. By components,
  // "a" is a prefix of "a-b.yaml" and so is less.
  EXPECT_TRUE(schema_path_less("a/x.yaml", "a-b.yaml"));
  EXPECT_FALSE(schema_path_less("a-b.yaml", "a/x.yaml"));
  EXPECT_TRUE(schema_path_less("a", "a/b"));
  EXPECT_TRUE(schema_path_less("B.yaml", "a.yaml"));  // bytes: upper case first
  // The first byte of the second name is 0xC3, above 'z' at 0x7A, so bytes must compare as
  // unsigned.
  EXPECT_TRUE(schema_path_less("z.yaml", "\xc3\xa9.yaml"));
  // A path is not less than itself, as sorting needs a strict order.
  EXPECT_FALSE(schema_path_less("a/b", "a/b"));

  ScratchFolder ws("schema_sort");
  ws.write("schemas/a/x.yaml", kSound);
  ws.write("schemas/a-b.yaml", kSound);
  ws.write("schemas/B.yaml", kSound);
  EXPECT_EQ(files_of(find_folder_schemas(KnownSlotIds{}, ws.path())),
            (std::vector<std::string>{"schemas/B.yaml", "schemas/a/x.yaml", "schemas/a-b.yaml"}));
}

TEST(SchemaFilesTest, LinksInsideTheWorkspaceAreWalkedAndALoopEndsAtTheDepthLimit) {
  ScratchFolder ws("schema_links");
  ws.write("x.linkml.yaml", kSound);
  ws.write("inner/y.linkml.yaml", kSound);
  // The link leads back to the workspace itself, so only the depth limit ends the walk.
  fs::create_directory_symlink(ws.path(), ws.file("loop"));
  fs::create_directory_symlink(ws.file("inner"), ws.file("alias"));
  auto files = files_of(find_folder_schemas(KnownSlotIds{}, ws.path()));
  size_t x_copies = 0;
  for (const auto& f : files) x_copies += f.ends_with("x.linkml.yaml");
  EXPECT_EQ(x_copies, 7u);  // the workspace, then loop/ down to six levels
  EXPECT_NE(std::find(files.begin(), files.end(), "alias/y.linkml.yaml"), files.end());
  // Six links deep is the last level walked; a seventh is beyond it.
  EXPECT_NE(std::find(files.begin(), files.end(), "loop/loop/loop/loop/loop/loop/x.linkml.yaml"), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), "loop/loop/loop/loop/loop/loop/loop/x.linkml.yaml"), files.end());
}

TEST(SchemaFilesTest, LinksOutOfTheWorkspaceAreNotFollowed) {
  ScratchFolder outside("schema_outside");
  outside.write("far.linkml.yaml", kSound);
  outside.write("schemas/far.yaml", kSound);
  ScratchFolder ws("schema_leave");
  ws.write("schemas/own.yaml", kSound);
  // Were this link followed, out/far.linkml.yaml would be listed by its name alone.
  fs::create_directory_symlink(outside.path(), ws.file("out"));
  // For links to files the target decides: one outside the workspace and one that does not exist
  // are left out without an entry, while one inside is listed under the link's own name.
  fs::create_symlink(outside.file("far.linkml.yaml"), ws.file("schemas/linked.yaml"));
  fs::create_symlink(ws.file("schemas/own.yaml"), ws.file("schemas/inside.yaml"));
  fs::create_symlink(ws.file("nothing"), ws.file("schemas/dangling.yaml"));
  EXPECT_EQ(files_of(find_folder_schemas(KnownSlotIds{}, ws.path())),
            (std::vector<std::string>{"schemas/inside.yaml", "schemas/own.yaml"}));

  // A workspace reached through a link is walked by its canonical path.
  ScratchFolder holder("schema_via_link");
  fs::create_directory_symlink(ws.path(), holder.file("ws"));
  EXPECT_EQ(files_of(find_folder_schemas(KnownSlotIds{}, holder.file("ws"))),
            (std::vector<std::string>{"schemas/inside.yaml", "schemas/own.yaml"}));
}

// The target lies inside the workspace, where other folder links are walked, but a link in place
// of the schemas folder itself is refused. It is reported as an entry named "schemas" with a
// problem, sorted among the files. real/a.yaml is not found either, as its name alone does not
// mark it as a schema.
TEST(SchemaFilesTest, ASchemasFolderThatIsALinkIsRefused) {
  ScratchFolder ws("schema_link_folder");
  ws.write("real/a.yaml", kSound);
  ws.write("b.linkml.yaml", kSound);
  ws.write("a.linkml.yaml", kSound);
  fs::create_directory_symlink(ws.file("real"), ws.file("schemas"));
  auto schemas = find_folder_schemas(KnownSlotIds{}, ws.path());
  ASSERT_EQ(files_of(schemas), (std::vector<std::string>{"a.linkml.yaml", "b.linkml.yaml", "schemas"}));
  EXPECT_EQ(schemas[2].problems,
            (std::vector<std::string>{canonical(ws.path()) + "/schemas is a link; it is not followed"}));
  EXPECT_TRUE(schemas[2].classes.empty());
}

TEST(SchemaFilesTest, AMissingWorkspaceHasNoSchemasAndTheRegistryGivesTheKnownIds) {
  EXPECT_TRUE(find_folder_schemas(KnownSlotIds{}, "/nonexistent/orv/workspace").empty());
  auto ids = known_slot_ids(builtin_readers());
  // front() and back() need a list that is not empty.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), "file.name");
  EXPECT_EQ(ids.back(), "note");  // the pseudo reader "user" comes last
  EXPECT_NE(std::find(ids.begin(), ids.end(), "claim.place"), ids.end());
}

}  // namespace
}  // namespace orv::studio
