// Studio start-up: the port, the token, the start line of the log, the
// instance file and the browser address.
#include "studio/server/studio_startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "core/json.hpp"
#include "platform/files.hpp"
#include "studio/server/config_folder.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::read_file_text;
using testing::ScopedEnv;
using orv::testing::ScratchFolder;

// Gives the last line of the log without its first word, the time stamp: "stamp a b" becomes "a
// b". A line without a blank comes back whole, and an empty log gives an empty text.
std::string last_log_message(const std::string& config) {
  std::string log = read_file_text(config + "/studio.log");
  // With the final line break left in place, the search for the last one would find it and yield
  // an empty line.
  if (!log.empty() && log.back() == '\n') log.pop_back();
  std::string line = log.substr(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
  size_t blank = line.find(' ');
  return blank == std::string::npos ? line : line.substr(blank + 1);
}

// Checks the form of the whole address as well as reading the port: host, token of 32 lower-case
// hex digits and optional workspace must all match. Any other text gives 0, which no listening
// server reports as its port.
uint16_t url_port(const std::string& url) {
  std::smatch m;
  std::regex re(R"(^http://127\.0\.0\.1:(\d+)/#t=([0-9a-f]{32})(&ws=.*)?$)");
  if (!std::regex_match(url, m, re)) return 0;
  return static_cast<uint16_t>(std::stoi(m[1]));
}

TEST(StudioStartup, TokensAre32FreshHexDigits) {
  const std::string a = make_access_token();
  const std::string b = make_access_token();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  // 32 hex digits carry 128 bits, so two equal tokens in a row would mean that the source repeats
  // itself.
  EXPECT_NE(a, b);
}

TEST(StudioStartup, AddressEncodesTheWorkspace) {
  const std::string token(32, 'f');
  EXPECT_EQ(studio_url(7850, token, std::nullopt), "http://127.0.0.1:7850/#t=" + token);
  // Letters, digits and - . _ ~ / stay as they are, and every other byte becomes % and two
  // upper-case hex digits. A blank is %20 and not '+', and É, the bytes C3 89, becomes %C3%89. An
  // empty workspace still writes "&ws=", unlike a missing one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/me/field", "/home/me/field"},
      {"D:\\Field notes\\\xC3\x89t\xC3\xA9", "D%3A%5CField%20notes%5C%C3%89t%C3%A9"},
      {"/a-b.c_d~e/f&g=h#i?j+k%", "/a-b.c_d~e/f%26g%3Dh%23i%3Fj%2Bk%25"},
      {"", ""},
  };
  for (const auto& [ws, encoded] : cases)
    EXPECT_EQ(studio_url(1, token, ws), "http://127.0.0.1:1/#t=" + token + "&ws=" + encoded) << ws;
}

TEST(StudioStartup, StartLineNamesTheTools) {
  // The tool pelk is left unset and so prints as None. A found path is quoted, with backslashes
  // and quotes escaped; the flag beside it does not show in the text.
  Edition edition;
  edition.name = "Orvane Studio";
  edition.id = "standard";
  Tools tools;
  tools.ffmpeg = FoundTool{"C:\\ffmpeg\\bin\\ffmpeg.exe", false};
  EXPECT_EQ(start_line_text(edition, 7850, tools),
            "Orvane Studio 0.1.0 (standard) on port 7850; pelk: None; ffmpeg: Some(\"C:\\\\ffmpeg\\\\bin\\\\ffmpeg.exe\")");
  EXPECT_EQ(tool_debug_text(FoundTool{"/opt/a \"b\"/pelk", true}), "Some(\"/opt/a \\\"b\\\"/pelk\")");
}

TEST(StudioStartup, TakenPortFallsBackToAFreeOneEverywhere) {
  ScratchFolder scratch("startup_port");
  ScopedEnv env;
  // Must come before the start, which writes its log and instance file into this folder.
  env.set("ORV_STUDIO_CONFIG", scratch.file("config"));
  // Port 0 lets the system pick a free port. The holder lives to the end of the test, so that port
  // is surely taken when the studio asks for it.
  auto holder = ListeningSocket::bind_loopback(0);
  ASSERT_TRUE(holder) << holder.error();

  auto studio = serve_start(holder->port(), std::nullopt);
  ASSERT_TRUE(studio) << studio.error();
  const uint16_t port = (*studio)->port();
  EXPECT_NE(port, holder->port());
  EXPECT_EQ(url_port((*studio)->url()), port) << (*studio)->url();
  EXPECT_EQ((*studio)->url(), "http://127.0.0.1:" + std::to_string(port) + "/#t=" + (*studio)->state().token);

  // The start line, in full.
  const Tools& tools = (*studio)->state().registry->tools;
  // Relies on the start line being the newest in the log, so it is read before the request below
  // is sent.
  EXPECT_EQ(last_log_message(scratch.file("config")), start_line_text(builtin_edition(), port, tools));
  std::string log = read_file_text(scratch.file("config") + "/studio.log");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?Z )"))) << log;

  // instance.json: compact, this port and token and process, 0600.
  const std::string instance_path = scratch.file("config") + "/instance.json";
  // Comparing the whole text also fixes the order of the keys and rules out blanks or a final line
  // break.
  EXPECT_EQ(read_file_text(instance_path), R"({"port":)" + std::to_string(port) + R"(,"token":")" +
                                               (*studio)->state().token + R"(","pid":)" +
                                               std::to_string(::getpid()) + R"(,"version":"0.1.0"})");
  struct stat st;
  ASSERT_EQ(::stat(instance_path.c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the access token, so only its owner may read
  // it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The server answers on it.
  auto reply = testing::send_raw(port, testing::build_request("GET", "/api/ping?t=" + (*studio)->state().token));
  EXPECT_EQ(reply.status, 200);
}

// The blocks share one config folder and build on each other: each start finds the list and the
// last folder that the one before it saved. Their order matters, and each studio is destroyed
// before the next block begins.
TEST(StudioStartup, FolderGivenBecomesLastAndTheAddressCarriesIt) {
  ScratchFolder scratch("startup_folder");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.file("config"));
  std::filesystem::create_directories(scratch.file("first"));
  std::filesystem::create_directories(scratch.file("field notes/\xC3\xA9t\xC3\xA9"));
  // The folders must exist by now, because the result is used without a check. The scratch folder
  // may itself lie behind a link, so the plain path would not do for comparison.
  const std::string first = *platform::canonical_path(scratch.file("first"));
  const std::string second = *platform::canonical_path(scratch.file("field notes/\xC3\xA9t\xC3\xA9"));
  {
    auto studio = serve_start(0, first);
    ASSERT_TRUE(studio) << studio.error();
    EXPECT_TRUE((*studio)->url().ends_with("&ws=" + percent_encode_workspace(first)));
  }
  {
    // Given through a trailing '/': listed under its canonical text.
    auto studio = serve_start(0, scratch.file("field notes/\xC3\xA9t\xC3\xA9") + "/");
    ASSERT_TRUE(studio) << studio.error();
    EXPECT_TRUE((*studio)->url().ends_with("&ws=" + percent_encode_workspace(second))) << (*studio)->url();
    EXPECT_NE((*studio)->url().find("field%20notes/%C3%A9t%C3%A9"), std::string::npos);
  }
  Folders saved = load_folders_file();
  // The list is in order of first use, and the start with the second folder kept the first.
  EXPECT_EQ(saved.folders, (std::vector<std::string>{first, second}));
  EXPECT_EQ(saved.last, second);
  {
    // A folder already listed keeps its place and becomes last again.
    auto studio = serve_start(0, first);
    ASSERT_TRUE(studio);
    EXPECT_EQ(load_folders_file().folders, (std::vector<std::string>{first, second}));
    EXPECT_EQ(load_folders_file().last, first);
  }
  {
    // A missing folder is logged and the address keeps the stored last.
    auto studio = serve_start(0, scratch.file("missing"));
    ASSERT_TRUE(studio);
    // The last folder is still the one from the block before, so a failed start argument changes
    // neither it nor the address.
    EXPECT_TRUE((*studio)->url().ends_with("&ws=" + percent_encode_workspace(first)));
    std::string log = read_file_text(scratch.file("config") + "/studio.log");
    // A missing folder is logged as it was given, and the reason behind the colon is left open.
    // The plain file below exists, so its message carries the canonical path.
    EXPECT_NE(log.find(" folder not added: " + scratch.file("missing") + ": "), std::string::npos) << log;
  }
  {
    // A file is not a folder.
    scratch.write("plain.txt", "x");
    auto studio = serve_start(0, scratch.file("plain.txt"));
    ASSERT_TRUE(studio);
    std::string log = read_file_text(scratch.file("config") + "/studio.log");
    EXPECT_NE(log.find(" folder not added: " + *platform::canonical_path(scratch.file("plain.txt")) +
                       " is not a folder\n"),
              std::string::npos)
        << log;
  }
}

TEST(StudioStartup, NoFolderAndNoListGivesNoWorkspace) {
  ScratchFolder scratch("startup_empty");
  ScopedEnv env;
  env.set("ORV_STUDIO_CONFIG", scratch.file("config"));
  auto studio = serve_start(0, std::nullopt);
  ASSERT_TRUE(studio) << studio.error();
  EXPECT_EQ((*studio)->url().find("&ws="), std::string::npos);
  // The stored last is taken as it is, without a check that it exists.
  save_folders_file(Folders{{"/no/such/place"}, "/no/such/place"});
  auto again = serve_start(0, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)->url().ends_with("&ws=/no/such/place"));
}

}  // namespace
}  // namespace orv::studio
