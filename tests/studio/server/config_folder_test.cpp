/*
 * Checks how the configuration folder is chosen and created, and what the studio reads and writes
 * in it: the instance file, the folder list and the log. Choosing and parsing are tested on tables
 * of values, without touching the disk. The tests of the stored files point ORV_STUDIO_CONFIG at a
 * scratch folder and then call functions that take no folder, so the environment must be set
 * before the first call. The last test covers canonical path text.
 */
#include "studio/server/config_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.hpp"
#include "studio/server/scoped_env.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using testing::ScopedEnv;
using orv::testing::ScratchFolder;

// A path that cannot be read gives 0, which matches no mode expected below. The mask drops the
// file type: st_mode 0100600 of a plain file becomes 0600.
unsigned mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ConfigFolder, ChoiceOfTheFolder) {
  struct Case {
    // Filled in the order variable, XDG folder, home. An unset entry is nullopt, which differs
    // from one set to the empty string.
    ConfigEnvironment env;
    std::string edition;
    std::optional<std::string> expected;
  };
  // An empty variable still counts as set and gives the current folder, while an empty XDG entry
  // falls through to the home. The home must be absolute too: "home" gives no folder. The edition
  // matters just for the two later sources.
  const std::vector<Case> cases = {
      // The variable wins, exactly as set, for every edition.
      {{"/srv/cfg", "/xdg", "/home/u"}, "standard", "/srv/cfg"},
      {{"/srv/cfg", "/xdg", "/home/u"}, "field", "/srv/cfg"},
      {{"relative/cfg", std::nullopt, std::nullopt}, "standard", "relative/cfg"},
      {{"", "/xdg", "/home/u"}, "standard", "."},
      {{std::nullopt, "/xdg", "/home/u"}, "standard", "/xdg/orvane-studio"},
      {{std::nullopt, "/xdg", "/home/u"}, "field", "/xdg/orvane-studio-field"},
      {{std::nullopt, "", "/home/u"}, "standard", "/home/u/.config/orvane-studio"},
      // XDG asks for absolute paths; a relative one is ignored.
      {{std::nullopt, "xdg", "/home/u"}, "field", "/home/u/.config/orvane-studio-field"},
      {{std::nullopt, std::nullopt, "/home/u"}, "standard", "/home/u/.config/orvane-studio"},
      // Never a shared temporary folder: without a home there is no folder.
      {{std::nullopt, std::nullopt, std::nullopt}, "standard", std::nullopt},
      {{std::nullopt, std::nullopt, "home"}, "standard", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_config_dir(c.env, c.edition), c.expected)
        << (c.env.studio_config ? *c.env.studio_config : "-") << " " << c.edition;
  }
}

TEST(ConfigFolder, MadeOwnerOnlyWhenTheSystemCreatesIt) {
  ScratchFolder scratch("config_modes");
  ScopedEnv env;
  // Two missing levels, so the mode of the parent made on the way is checked as well as that of
  // the folder itself.
  std::string cfg = scratch.file("made/cfg");
  env.set("ORV_STUDIO_CONFIG", cfg);
  EXPECT_EQ(config_dir(), cfg);
  EXPECT_EQ(mode_of(cfg), 0700u);
  EXPECT_EQ(mode_of(scratch.file("made")), 0700u);

  // An existing folder keeps its mode.
  std::string open_folder = scratch.file("open");
  // The chmod after this sets the mode whatever the umask; 0755 differs from the 0700 of new
  // folders, so a change by config_dir() would show.
  std::filesystem::create_directories(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  env.set("ORV_STUDIO_CONFIG", open_folder);
  EXPECT_EQ(config_dir(), open_folder);
  EXPECT_EQ(mode_of(open_folder), 0755u);

  // Without the variable: below XDG_CONFIG_HOME, named for the edition.
  env.set("ORV_STUDIO_CONFIG", std::nullopt);
  env.set("XDG_CONFIG_HOME", scratch.file("xdg"));
  EXPECT_EQ(config_dir(), scratch.file("xdg/orvane-studio"));
  EXPECT_EQ(mode_of(scratch.file("xdg/orvane-studio")), 0700u);
}

TEST(ConfigFolder, InstanceFileIsCompactOwnerOnlyAndReadBack) {
  ScratchFolder scratch("config_instance");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.path());
  const std::string token = "0123456789abcdef0123456789abcdef";
  write_instance_file(7850, token, 4242);
  const std::string path = scratch.file("instance.json");
  // Compared byte for byte: no spaces, members in this order, no newline at the end.
  // write_instance_file() adds the version itself.
  EXPECT_EQ(read_whole(path), R"({"port":7850,"token":"0123456789abcdef0123456789abcdef","pid":4242,"version":"0.1.0"})");
  EXPECT_EQ(mode_of(path), 0600u);

  auto read = read_instance_file();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Instance{7850, token, 4242, "0.1.0"}));
  EXPECT_FALSE(instance_is_this_process(*read));
  // Overwrites the first file with the test's own pid, which turns the answer to true. A rewrite
  // must keep mode 0600 as well.
  write_instance_file(7851, token, static_cast<uint32_t>(::getpid()));
  ASSERT_TRUE(read_instance_file());
  EXPECT_TRUE(instance_is_this_process(*read_instance_file()));
  EXPECT_EQ(mode_of(path), 0600u);

  remove_instance_file();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(read_instance_file(), std::nullopt);
  remove_instance_file();  // a missing file is no error
}

TEST(ConfigFolder, InstanceTextsThatAreRejected) {
  // The flag says whether the text is accepted. The port must fit 16 bits (65535 passes, 70000
  // does not) and the pid 32 bits unsigned (4294967295 passes, 4294967296 does not). Objects may
  // hold unknown members in a different order, but a repeated port or a missing version rejects
  // them. The array form goes by position and needs exactly four entries.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"port":7850,"token":"t","pid":1,"version":"0.1.0"})", true},
      {R"( {"version":"0.1.0","pid":1,"token":"t","port":7850,"extra":[1,{"a":null}]} )", true},
      {R"([7850,"t",1,"0.1.0"])", true},
      {R"({"port":65535,"token":"t","pid":4294967295,"version":"x"})", true},
      {R"({"port":70000,"token":"t","pid":1,"version":"0.1.0"})", false},
      {R"({"port":7850,"token":"t","pid":1})", false},
      {R"({"port":7850.0,"token":"t","pid":1,"version":"0.1.0"})", false},
      {R"({"port":7850,"token":"t","pid":-1,"version":"0.1.0"})", false},
      {R"({"port":7850,"token":"t","pid":4294967296,"version":"0.1.0"})", false},
      {R"({"port":7850,"token":1,"pid":1,"version":"0.1.0"})", false},
      {R"({"port":7850,"port":7851,"token":"t","pid":1,"version":"0.1.0"})", false},
      {R"([7850,"t",1])", false},
      {R"([7850,"t",1,"0.1.0",5])", false},
      {R"({"port":7850,"token":"t","pid":1,"version":"0.1.0"} x)", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(parse_instance_text(text).has_value(), accepted) << text;
}

TEST(ConfigFolder, FoldersFileTextAndRoundTrip) {
  // An empty list stays on one line as [], while a filled one gets a line for each folder. An
  // unset last is written as null.
  EXPECT_EQ(folders_file_text(Folders{}), "{\n  \"folders\": [],\n  \"last\": null\n}");
  Folders two{{"/data/one", "C:\\Data \"x\""}, "/data/one"};
  EXPECT_EQ(folders_file_text(two),
            "{\n  \"folders\": [\n    \"/data/one\",\n    \"C:\\\\Data \\\"x\\\"\"\n  ],\n  \"last\": \"/data/one\"\n}");

  ScratchFolder scratch("config_folders");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.path());
  EXPECT_EQ(load_folders_file(), Folders{});  // missing file
  save_folders_file(two);
  EXPECT_EQ(read_whole(scratch.file("folders.json")), folders_file_text(two));
  EXPECT_EQ(load_folders_file(), two);
  Folders unicode{{"/d/caf\xC3\xA9", "/d/\xE6\x97\xA5"}, std::nullopt};
  save_folders_file(unicode);
  EXPECT_EQ(load_folders_file(), unicode);
}

TEST(ConfigFolder, FoldersTextsAcceptedAndRejected) {
  struct Case {
    std::string text;
    std::optional<Folders> expected;
  };
  // nullopt means rejected, Folders{} accepted but empty. A missing last reads as unset, but
  // folders is required. Repeated folders are kept, and last need not be on the list ("/gone").
  // White space around the text is fine; a byte order mark before it or a second value after it is
  // not.
  const std::vector<Case> cases = {
      {R"({"folders":["/a","/b"],"last":"/b"})", Folders{{"/a", "/b"}, "/b"}},
      {" \r\n\t{\"last\":null,\"folders\":[]}\n ", Folders{}},
      {R"({"folders":["/a"],"version":3,"other":{"x":[1,2]}})", Folders{{"/a"}, std::nullopt}},
      {R"({"folders":["/a","/a"],"last":"/gone"})", Folders{{"/a", "/a"}, "/gone"}},
      {R"([["/a"]])", Folders{{"/a"}, std::nullopt}},
      {R"([["/a"],"/a"])", Folders{{"/a"}, "/a"}},
      {R"([[],null])", Folders{}},
      {R"({"last":"/a"})", std::nullopt},
      {R"({"folders":["/a",1]})", std::nullopt},
      {R"({"folders":"/a"})", std::nullopt},
      {R"({"folders":[],"last":5})", std::nullopt},
      {R"({"folders":[],"folders":["/a"]})", std::nullopt},
      {R"({"folders":[]} x)", std::nullopt},
      {R"({"folders":[]}{})", std::nullopt},
      {"\xEF\xBB\xBF{\"folders\":[]}", std::nullopt},
      {"[]", std::nullopt},
      {R"([[],null,null])", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {R"({"folders":["/a")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_folders_text(c.text), c.expected) << c.text;
}

TEST(ConfigFolder, CorruptFoldersFileGivesTheEmptyList) {
  ScratchFolder scratch("config_corrupt");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.path());
  // Cut off before the closing brace, no JSON at all, and well-formed JSON with a wrong entry
  // type. Loading turns each of these into the empty list.
  for (std::string_view text : {"{\"folders\": [\"/a\"], \"last\": \"/a\"", "garbage", "{\"folders\":[1]}"}) {
    scratch.write("folders.json", text);
    EXPECT_EQ(load_folders_file(), Folders{}) << text;
  }
  // A folder where the file should be is unreadable, too.
  std::filesystem::remove(scratch.file("folders.json"));
  std::filesystem::create_directories(scratch.file("folders.json"));
  EXPECT_EQ(load_folders_file(), Folders{});
  save_folders_file(Folders{{"/a"}, "/a"});  // fails without a word
}

TEST(ConfigFolder, LogLines) {
  // A fraction of .125 is exact in binary, so no rounding is involved. Whole seconds are written
  // without a fraction, a time before 1970 becomes the epoch, and line breaks in the message are
  // escaped to keep it on one line.
  EXPECT_EQ(log_line_text(1794744000.125, "started"), "2026-11-15T12:00:00.125Z started\n");
  EXPECT_EQ(log_line_text(1794744000.0, ""), "2026-11-15T12:00:00Z \n");
  EXPECT_EQ(log_line_text(-5.0, "early"), "1970-01-01T00:00:00Z early\n");
  EXPECT_EQ(log_line_text(1794744000.0, "a\nb\rc"), "2026-11-15T12:00:00Z a\\nb\\rc\n");

  ScratchFolder scratch("config_log");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.path());
  log_line("one");
  log_line("two");
  std::string log = read_whole(scratch.file("studio.log"));
  std::istringstream lines(log);
  std::string first, second, extra;
  ASSERT_TRUE(std::getline(lines, first));
  ASSERT_TRUE(std::getline(lines, second));
  EXPECT_FALSE(std::getline(lines, extra));
  // The real clock gives the time here, so just the end of the line and the century can be
  // checked.
  EXPECT_TRUE(first.ends_with("Z one")) << first;
  EXPECT_TRUE(second.ends_with("Z two")) << second;
  EXPECT_EQ(first.substr(0, 2), "20");
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(log.find('\r'), std::string::npos);

  // A folder that cannot be made: nothing is written and nothing fails.
  scratch.write("blocker", "file");
  // blocker is a plain file, so no folder can be created below it. The two loads must then answer
  // as if their files were missing.
  env.set("ORV_STUDIO_CONFIG", scratch.file("blocker/cfg"));
  log_line("lost");
  save_folders_file(Folders{{"/a"}, "/a"});
  write_instance_file(1, "t", 1);
  EXPECT_EQ(load_folders_file(), Folders{});
  EXPECT_EQ(read_instance_file(), std::nullopt);
}

TEST(ConfigFolder, CanonicalPathText) {
  ScratchFolder scratch("config_canonical");
  std::string file = scratch.write("sub/file.txt", "x");
  auto canonical_scratch = std::filesystem::canonical(scratch.path()).string();
  auto ok = platform::canonical_path_text(scratch.path() + "/sub/../sub/./file.txt");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, canonical_scratch + "/sub/file.txt");
  std::filesystem::create_directory_symlink(scratch.file("sub"), scratch.file("link"));
  EXPECT_EQ(*platform::canonical_path_text(scratch.file("link/")), canonical_scratch + "/sub");

  const std::string missing = scratch.file("nothing here");
  auto bad = platform::canonical_path_text(missing);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with(missing + ": ")) << bad.error();
  EXPECT_GT(bad.error().size(), missing.size() + 2);
  // The path is cut off where the text begins with it; the next check shows a text without it
  // coming back unchanged.
  EXPECT_EQ(platform::error_without_path(bad.error(), missing), bad.error().substr(missing.size() + 2));
  EXPECT_EQ(platform::error_without_path("other: text", missing), "other: text");

  // A name that is not UTF-8 comes back as text with U+FFFD.
  std::filesystem::create_directories(scratch.file("bad\xFFname"));
  // The byte FF cannot occur in UTF-8. It becomes the three bytes EF BF BD, so the text no longer
  // spells the name on disk.
  auto lossy = platform::canonical_path_text(scratch.file("bad\xFFname"));
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(*lossy, canonical_scratch + "/bad\xEF\xBF\xBDname");
}

}  // namespace
}  // namespace orv::studio
