// The update-check subcommand: the result as pretty JSON on standard output,
// members in declaration order, and exit code 2 when it holds an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/cli/cli.hpp"

namespace orv::cli {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Runs the subcommand inside the test process on a copy of the arguments, with the program name
// put in front.
Outcome run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), "orvane-studio-cli");
  std::ostringstream out, err;
  int code = run_cli(argv, out, err);
  return {code, out.str(), err.str()};
}

// Gives each test a scratch folder for manifest files. The folder is named after the process id,
// made before the test and removed after it, so no test sees files left by another.
class UpdateCheckCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "/orv_update_cli_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes in binary mode, so the bytes land on disk unchanged, and returns the full path, which
  // serves as the update source.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(UpdateCheckCommand, PrintsTheManifestAndNewer) {
  // The members are deliberately not in the order of the expected output, so a match shows that
  // the order comes from the program and not from the input. There is no `notes` member either; it
  // has to appear as an empty string.
  const std::string path = write("latest.json",
                                 R"({"downloads":[{"size":10,"sha256":"ab","url":"https://x/o.msi","os":"windows-x64","kind":"installer"}],)"
                                 R"("released":"2026-11-15","version":"v0.2.0","channel":"stable","edition":"standard","product":"Orvane Studio"})");
  // The source is given as a file URL and is repeated in the result exactly as it was passed.
  Outcome o = run({"update-check", "file://" + path});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "");
  // The leading `v` of the version is kept in the output but does not disturb the comparison:
  // v0.2.0 counts as newer than 0.1.0.
  EXPECT_EQ(o.out, "{\n"
                   "  \"current\": \"0.1.0\",\n"
                   "  \"source\": \"file://" + path + "\",\n"
                   "  \"manifest\": {\n"
                   "    \"product\": \"Orvane Studio\",\n"
                   "    \"edition\": \"standard\",\n"
                   "    \"channel\": \"stable\",\n"
                   "    \"version\": \"v0.2.0\",\n"
                   "    \"released\": \"2026-11-15\",\n"
                   "    \"notes\": \"\",\n"
                   "    \"downloads\": [\n"
                   "      {\n"
                   "        \"kind\": \"installer\",\n"
                   "        \"os\": \"windows-x64\",\n"
                   "        \"url\": \"https://x/o.msi\",\n"
                   "        \"sha256\": \"ab\",\n"
                   "        \"size\": 10\n"
                   "      }\n"
                   "    ]\n"
                   "  },\n"
                   "  \"newer\": true\n"
                   "}\n");
}

TEST_F(UpdateCheckCommand, ErrorsGoToStandardOutputWithExitTwo) {
  // With an empty source there is nothing to fetch, so the result has no `manifest` member. The
  // error is part of the JSON on standard output, and standard error stays empty.
  Outcome none = run({"update-check", ""});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.out, "{\n  \"current\": \"0.1.0\",\n  \"source\": \"\",\n  \"newer\": false,\n"
                      "  \"error\": \"this edition names no update source\"\n}\n");

  // Version 9 would be newer than 0.1.0, but the manifest belongs to another edition, so `newer`
  // must stay false.
  const std::string other = write("other.json",
                                  R"({"product":"p","edition":"field","channel":"c","version":"9","released":"r"})");
  // This time the source is a plain path without a scheme, which is accepted too. The manifest was
  // read, so it is shown together with the error.
  Outcome wrong = run({"update-check", other});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.err, "");
  EXPECT_NE(wrong.out.find("\"manifest\": {"), std::string::npos) << wrong.out;
  EXPECT_NE(wrong.out.find("\"newer\": false,\n  \"error\": \"the manifest is for edition 'field', this build is 'standard'\"\n}\n"),
            std::string::npos)
      << wrong.out;

  // A file that cannot be read leaves no manifest to show. Only the presence of an error is
  // checked here, not its wording.
  Outcome missing = run({"update-check", dir_ + "/missing.json"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out.find("\"manifest\""), std::string::npos);
  EXPECT_NE(missing.out.find("\"error\": "), std::string::npos);
}

}  // namespace
}  // namespace orv::cli
