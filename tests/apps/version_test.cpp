/*
 * Checks both forms of the `version` subcommand by running the command line inside the test
 * process and comparing its text with the edition built in. The plain form also reports external
 * tools, so its result depends on the environment. The fixture therefore points PATH at an empty
 * scratch folder and clears the two tool variables before each test, then restores them
 * afterwards. A test that wants a tool to be found puts a small script into that folder first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/cli/cli.hpp"
#include "core/json.hpp"
#include "studio/edition/edition.hpp"

namespace orv::cli {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int code;
  std::string out;
  std::string err;
};

Ran run(std::vector<std::string> args) {
  args.insert(args.begin(), "orvane-studio-cli");
  std::ostringstream out, err;
  int code = run_cli(args, out, err);
  return {code, out.str(), err.str()};
}

// Keeps the tool search away from whatever this machine has installed.
class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orv-version-XXXXXX").string();
    // mkdtemp replaces the X characters in `pattern` itself, so the string holds the real folder
    // name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The old values have to be saved before the lines below overwrite them, since TearDown
    // restores only what is in `saved_`.
    save("PATH");
    save("ORV_STUDIO_PELK");
    save("ORV_STUDIO_FFMPEG");
    ::setenv("PATH", dir_.c_str(), 1);
    ::unsetenv("ORV_STUDIO_PELK");
    ::unsetenv("ORV_STUDIO_FFMPEG");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again and not set to an empty string,
      // which other code could tell apart.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }
  void save(const char* name) {
    const char* v = ::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // Writes a script with nothing but its interpreter line and gives the owner all rights, so that
  // it counts as an executable file.
  std::string executable(const std::string& name) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string dir_;
  // Name and former value of each changed variable; an empty optional means that it was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(VersionTest, PlainFormShowsEditionAndTools) {
  const studio::Edition& edition = studio::builtin_edition();
  // An edition may have no update address, in which case the plain form prints a fixed text in its
  // place.
  const std::string updates = edition.update_url.empty() ? "(none named)" : edition.update_url;
  Ran ran = run({"version"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, edition.name + " 0.1.0\n" + "edition  " + edition.id + " (" + edition.channel +
                         " channel)\n" + "updates  " + updates + "\n" + "pelk     not found\n" +
                         "ffmpeg   not found\n");
  // The comparison above follows whichever edition is built in; the literal text is checked only
  // for the standard one, so other editions pass as well.
  if (edition.id == "standard") {
    EXPECT_TRUE(ran.out.starts_with("Orvane Studio 0.1.0\nedition  standard (stable channel)\n"));
  }
}

TEST_F(VersionTest, PlainFormShowsTheToolsFound) {
  // This file is not named `pelk`, so it is the variable set below that leads to it, while ffmpeg
  // is found by its name through PATH.
  const std::string pelk = executable("pelk-build");
  const std::string ffmpeg = executable("ffmpeg");
  ::setenv("ORV_STUDIO_PELK", pelk.c_str(), 1);
  Ran ran = run({"version"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_NE(ran.out.find("\npelk     " + pelk + "\n"), std::string::npos) << ran.out;
  EXPECT_TRUE(ran.out.ends_with("\nffmpeg   " + ffmpeg + "\n")) << ran.out;
}

TEST_F(VersionTest, JsonFormIsOneCompactAlphabeticalLine) {
  executable("pelk");  // the JSON form does not search for tools
  Ran ran = run({"version", "--json"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, "{\"edition\":" + core::write_json(studio::edition_to_json(studio::builtin_edition())) +
                         ",\"version\":\"0.1.0\"}\n");
  EXPECT_TRUE(ran.out.starts_with("{\"edition\":{\"app_id\":\"")) << ran.out;
  // The only newline is the last character, so the whole JSON text is on one line.
  EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1);
  for (const char* member : {"\"channel\":", "\"download_base\":", "\"id\":", "\"name\":", "\"publisher\":",
                             "\"readers\":[", "\"starters\":[", "\"tagline\":", "\"update_url\":"}) {
    EXPECT_NE(ran.out.find(member), std::string::npos) << member;
  }
}

}  // namespace
}  // namespace orv::cli
