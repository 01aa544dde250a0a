// The launcher's pieces: the folder argument, the ping of a recorded studio
// with its time-outs, and the hand-over request.
#include "apps/launcher/launcher.hpp"
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orv::cli {
namespace {


// Reads the steady clock, so a change of the wall clock during a test cannot upset the time limits
// checked below.
int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST(Launcher, FirstExistingFolderArgumentWins) {
  // The process id in the name keeps parallel runs apart, and leftovers under the same name are
  // removed before the tree is built.
  const std::string base = ::testing::TempDir() + "/orv_launcher_args_" + std::to_string(::getpid());
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base + "/a");
  std::filesystem::create_directories(base + "/b");
  std::ofstream(base + "/file.txt") << "x";
  // One link leads to a real folder and the other to a target that is never created: only the
  // first counts as a folder, and it is returned under the link's own path, not the target's.
  std::filesystem::create_directory_symlink(base + "/b", base + "/link");
  std::filesystem::create_directory_symlink(base + "/gone", base + "/broken");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {{"orvane-studio"}, std::nullopt},
      {{"orvane-studio", base + "/a", base + "/b"}, base + "/a"},
      {{"orvane-studio", base + "/file.txt", base + "/b"}, base + "/b"},
      {{"orvane-studio", base + "/broken", base + "/link"}, base + "/link"},
      {{"orvane-studio", "", base + "/missing", base + "/a"}, base + "/a"},
      {{base + "/a"}, std::nullopt},  // the program's own name is not looked at
  };
  for (const auto& c : cases) EXPECT_EQ(find_folder_argument(c.args), c.folder);
  std::filesystem::remove_all(base);
}

TEST(Launcher, HandOverBodyIsCompactJson) {
  EXPECT_EQ(hand_over_body("D:\\Field notes"), R"({"path":"D:\\Field notes"})");
  // The backslash is escaped, so the 14 characters of the path take 15: 9 for `{"path":"`, 15 for
  // the path and 2 for the closing `"}` make 26.
  EXPECT_EQ(hand_over_body("D:\\Field notes").size(), 26u);
  EXPECT_EQ(hand_over_body("/a \"b\""), R"({"path":"/a \"b\""})");
}

TEST(Launcher, PingSendsTheTokenAndWantsHttp200) {
  struct Case {
    std::string reply;
    bool running;
  };
  // The reply has to begin with the full text `HTTP/1.1 200`. It may stop right there without a
  // line end, while HTTP/1.0, a cut status and an empty reply all count as not running.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true},
      {"HTTP/1.1 200", true},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\n\r\n", false},
      {"HTTP/1.1 20", false},
      {"", false},
  };
  for (const auto& c : cases) {
    orv::testing::LoopbackListener listener;
    std::string request;
    std::thread server = listener.answer_once(c.reply, &request);
    EXPECT_EQ(ping_studio(listener.port, "0123456789abcdef0123456789abcdef"), c.running) << c.reply;
    // The server thread fills `request`, so it has to be joined before the text is compared.
    server.join();
    EXPECT_EQ(request,
              "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: 0123456789abcdef0123456789abcdef\r\n"
              "Connection: close\r\n\r\n");
  }
}

TEST(Launcher, PingGivesUpOnASilentOrClosedPort) {
  orv::testing::LoopbackListener silent;  // accepts into its backlog, never answers
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ping_studio(silent.port, "t"));
  const int64_t waited = elapsed_ms(start);
  // The wait may fall up to 50 ms short of the time-out, which leaves room for timer rounding.
  EXPECT_GE(waited, kPingReceiveTimeoutMs - 50);
  EXPECT_LT(waited, 3000);

  // The port number outlives the listener it came from: the inner scope ends the listener before
  // the ping, which then has to fail quickly instead of waiting for a reply.
  uint16_t closed_port = 0;
  {
    orv::testing::LoopbackListener gone;
    closed_port = gone.port;
  }
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ping_studio(closed_port, "t"));
  EXPECT_LT(elapsed_ms(start), 1000);
}

TEST(Launcher, HandOverPostsTheFolder) {
  orv::testing::LoopbackListener listener;
  std::string request;
  std::thread server = listener.answer_once("HTTP/1.1 200 OK\r\n\r\n{}", &request);
  EXPECT_TRUE(hand_over_folder(listener.port, "tok", "/data/field notes"));
  server.join();
  // Content-Length counts the body's bytes: 9 for `{"path":"`, 17 for the folder and 2 for the end
  // make 28. The blank in the folder name is sent as it is.
  EXPECT_EQ(request,
            "POST /api/folders/add HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: tok\r\n"
            "Content-Type: application/json\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
            R"({"path":"/data/field notes"})");

  orv::testing::LoopbackListener refusing;
  // The thread object is used again, which needs the join above: assigning to a thread that is
  // still joinable ends the program.
  server = refusing.answer_once("HTTP/1.1 400 Bad Request\r\n\r\n{}", nullptr);
  EXPECT_FALSE(hand_over_folder(refusing.port, "tok", "/x"));
  server.join();
}

}  // namespace
}  // namespace orv::cli
