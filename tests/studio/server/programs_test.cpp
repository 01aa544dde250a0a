// The built programs: `serve` of the command line until the quit route ends
// it, and the studio launcher with a stand-in browser that records what it
// was asked to open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "core/json.hpp"
#include "platform/files.hpp"
#include "studio/server/http_harness.hpp"
#include "studio/server/studio_startup.hpp"
#include "studio/structure/media_tools.hpp"
#include "support/live_processes.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::built_program;
using testing::Child;
using testing::eventually;
using testing::file_exists;
using testing::read_file_text;
using orv::testing::ScratchFolder;
using testing::run_ffmpeg;
using testing::send_raw;

// Runs the built programs as child processes and watches them from outside, through their output,
// exit status, HTTP answers and the files they leave in a configuration folder. A scene sets up
// that folder, a workspace and the environment, and a Child is started in it. The port and token
// then come from the printed or opened address, or from instance.json, and post_quit needs both to
// end a studio. What a program's end leaves behind is read after wait_exit, since reading it
// earlier would race with the program.
struct Address {
  uint16_t port = 0;
  std::string token;
  std::string ws;  // as encoded in the address
};

// Matches the whole address and gives nothing if the host, the 32 lower-case hex digits of the
// token or the order of the parts is off. Without a ws part the third group stays unmatched and
// yields an empty string, so ws is empty for a studio opened on no folder. The text stays encoded,
// to be compared with percent_encode_workspace.
std::optional<Address> parse_address(const std::string& url) {
  std::smatch m;
  if (!std::regex_match(url, m, std::regex(R"(^http://127\.0\.0\.1:(\d+)/#t=([0-9a-f]{32})(?:&ws=(.*))?$)")))
    return std::nullopt;
  return Address{static_cast<uint16_t>(std::stoi(m[1])), m[2], m[3]};
}

// Gives nothing unless the text parses to a JSON object, so a test can poll it while a studio is
// still starting.
std::optional<core::Json> read_instance(const std::string& config) {
  auto parsed = core::parse_json(read_file_text(config + "/instance.json"));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return *parsed;
}

testing::HttpReply post_quit(const Address& address) {
  return send_raw(address.port,
                  build_request("POST", "/api/quit", {{"X-Studio-Token", address.token}}, std::string_view("")));
}

// A scratch folder with a configuration folder, a workspace and a stand-in
// xdg-open that appends its argument to browser.log.
class ProgramScene {
 public:
  explicit ProgramScene(std::string_view name) : scratch_(std::string("programs_") + std::string(name)) {
    std::filesystem::create_directories(scratch_.file("bin"));
    std::filesystem::create_directories(scratch_.file("config"));
    // The space in the folder's name makes the tests go through the encoding in addresses and the
    // quoting of arguments.
    std::filesystem::create_directories(scratch_.file("ws one"));
    // The shell receives \n inside the printf format and the argument through %s, so percent signs
    // in an encoded address are written as they are.
    const std::string opener = scratch_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                                                  scratch_.file("browser.log") + "\"\n");
    // The script must be executable to be run by name from PATH.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  }
  std::map<std::string, std::string> env() const {
    return {{"ORV_STUDIO_CONFIG", config()}, {"PATH", scratch_.file("bin") + ":/usr/bin:/bin"}};
  }
  std::string config() const { return scratch_.file("config"); }
  // Canonical, because the studio's address and folder list are compared with this text. The
  // scratch path itself may lead through a symbolic link and then spell the same folder
  // differently.
  std::string workspace() const { return *platform::canonical_path(scratch_.file("ws one")); }
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::string text = read_file_text(scratch_.file("browser.log"));
    size_t at = 0;
    // A line counts once its newline is there: "a\nb" gives just "a". A test polling the log
    // therefore does not take a half-written address for a whole one.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    return lines;
  }
  const ScratchFolder& scratch() const { return scratch_; }

 private:
  ScratchFolder scratch_;
};

TEST(Programs, ServePrintsTheAddressAndQuitEndsIt) {
  ProgramScene scene("serve");
  // Port 0 names no fixed port, so the test has to learn the real one from the printed address.
  Child serve(built_program("orvane-studio-cli"), {"serve", scene.scratch().file("ws one"), "--port", "0", "--no-open"},
              scene.env());
  ASSERT_TRUE(serve.started());
  // The first line gets the long limit because it includes the program's start; the address
  // follows directly after it.
  auto banner = serve.read_line(20000);
  ASSERT_TRUE(banner);
  EXPECT_EQ(*banner, "Orvane Studio 0.1.0 (standard)");
  auto url = serve.read_line(5000);
  ASSERT_TRUE(url);
  auto address = parse_address(*url);
  ASSERT_TRUE(address) << *url;
  EXPECT_EQ(address->ws, percent_encode_workspace(scene.workspace()));

  auto instance = read_instance(scene.config());
  ASSERT_TRUE(instance);
  // The file must carry the same port and token as the printed address, since a later launch has
  // just the file to go by.
  EXPECT_EQ((*instance)["port"], address->port);
  EXPECT_EQ((*instance)["token"], address->token);

  testing::HttpReply reply = post_quit(*address);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  // Waiting for the exit comes before the checks below; the file and the log are final by then.
  EXPECT_EQ(serve.wait_exit(10000), 0);
  EXPECT_FALSE(file_exists(scene.config() + "/instance.json"));
  // The leading space and the newline tie the text to the end of a log line without fixing what
  // stands before it.
  EXPECT_NE(read_file_text(scene.config() + "/studio.log").find(" quit from the interface\n"), std::string::npos);
  EXPECT_TRUE(scene.opened().empty());  // --no-open
}

TEST(Programs, QuitLeavesAnotherProcessesInstanceFile) {
  ProgramScene scene("quit_other");
  Child serve(built_program("orvane-studio-cli"), {"serve", "--port", "0", "--no-open"}, scene.env());
  ASSERT_TRUE(serve.started());
  ASSERT_TRUE(serve.read_line(20000));
  auto url = serve.read_line(5000);
  ASSERT_TRUE(url);
  auto address = parse_address(*url);
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->ws.empty());
  // Another studio has written its instance file since.
  const std::string other = R"({"port":1,"token":"x","pid":1,"version":"0.1.0"})";
  // The studio is still running with its own port and token, so by the time it quits the file no
  // longer describes it. It has to be left byte for byte.
  ASSERT_TRUE(platform::write_file_atomic(scene.config() + "/instance.json", other));
  EXPECT_EQ(post_quit(*address).status, 200);
  EXPECT_EQ(serve.wait_exit(10000), 0);
  EXPECT_EQ(read_file_text(scene.config() + "/instance.json"), other);
}

TEST(Programs, ServeOpensTheBrowserUnlessTold) {
  ProgramScene scene("serve_open");
  Child serve(built_program("orvane-studio-cli"), {"serve", "--port", "0"}, scene.env());
  ASSERT_TRUE(serve.started());
  ASSERT_TRUE(serve.read_line(20000));
  auto url = serve.read_line(5000);
  ASSERT_TRUE(url);
  // The opener is a process of its own and may write later than the address is printed, hence the
  // polling. The list must hold exactly the printed address.
  EXPECT_TRUE(eventually([&] { return scene.opened() == std::vector<std::string>{*url}; }, 10000));
  auto address = parse_address(*url);
  ASSERT_TRUE(address);
  EXPECT_EQ(post_quit(*address).status, 200);
  EXPECT_EQ(serve.wait_exit(10000), 0);
}

TEST(Programs, SecondLaunchHandsItsFolderToTheRunningStudio) {
  ProgramScene scene("launcher");
  Child first(built_program("orvane-studio"), {}, scene.env());
  ASSERT_TRUE(first.started());
  std::optional<core::Json> instance;
  // The launcher prints nothing, so its instance file is the first sign that it is up.
  ASSERT_TRUE(eventually([&] { return (instance = read_instance(scene.config())).has_value(); }, 20000));
  ASSERT_TRUE(eventually([&] { return scene.opened().size() == 1; }, 10000));
  auto first_address = parse_address(scene.opened()[0]);
  ASSERT_TRUE(first_address) << scene.opened()[0];
  EXPECT_EQ(first_address->port, (*instance)["port"]);
  EXPECT_TRUE(first_address->ws.empty());

  // A file argument is skipped; the folder after it is the one handed over.
  scene.scratch().write("plain.txt", "x");
  Child second(built_program("orvane-studio"), {scene.scratch().file("plain.txt"), scene.scratch().file("ws one")},
               scene.env());
  ASSERT_TRUE(second.started());
  // No quit is sent to this process: it hands its folder over and ends by itself, while the first
  // one keeps serving.
  EXPECT_EQ(second.wait_exit(10000), 0);
  EXPECT_EQ(second.read_rest(2000), "");  // the studio program writes nothing
  ASSERT_TRUE(eventually([&] { return scene.opened().size() == 2; }, 5000));
  auto second_address = parse_address(scene.opened()[1]);
  ASSERT_TRUE(second_address) << scene.opened()[1];
  // The same port and token show that the new tab belongs to the first studio and not to a second
  // server.
  EXPECT_EQ(second_address->port, first_address->port);
  EXPECT_EQ(second_address->token, first_address->token);
  EXPECT_EQ(second_address->ws, percent_encode_workspace(scene.workspace()));

  // The running studio lists it now and has saved it.
  auto folders = send_raw(first_address->port,
                          build_request("GET", "/api/folders", {{"X-Studio-Token", first_address->token}}));
  auto list = core::parse_json(folders.body);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["last"], scene.workspace());
  EXPECT_NE(read_file_text(scene.config() + "/folders.json").find("ws one"), std::string::npos);
  EXPECT_NE(read_file_text(scene.config() + "/studio.log").find(" already running; opened another tab\n"),
            std::string::npos);

  // Without an argument the new tab opens on the list's last folder.
  Child third(built_program("orvane-studio"), {}, scene.env());
  EXPECT_EQ(third.wait_exit(10000), 0);
  ASSERT_TRUE(eventually([&] { return scene.opened().size() == 3; }, 5000));
  EXPECT_EQ(parse_address(scene.opened()[2])->ws, percent_encode_workspace(scene.workspace()));

  // The launches after the first have ended already, so one quit is enough for the whole scene.
  EXPECT_EQ(post_quit(*first_address).status, 200);
  EXPECT_EQ(first.wait_exit(10000), 0);
  EXPECT_EQ(first.read_rest(2000), "");
  EXPECT_FALSE(file_exists(scene.config() + "/instance.json"));
}

// Ctrl-C and SIGTERM end serve and the launcher's studio as the Quit does:
// their log line, the instance file removed, status 0.
TEST(Programs, SignalsEndTheStudioLikeTheQuit) {
  struct Case {
    const char* program;
    int signal_number;
    const char* line;
  } cases[] = {
      {"orvane-studio-cli", SIGINT, " quit on SIGINT\n"},
      {"orvane-studio-cli", SIGTERM, " quit on SIGTERM\n"},
      {"orvane-studio", SIGTERM, " quit on SIGTERM\n"},
      {"orvane-studio", SIGINT, " quit on SIGINT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.line);
    ProgramScene scene("signal");
    const bool cli = std::string_view(c.program) == "orvane-studio-cli";
    std::vector<std::string> args;
    if (cli) args = {"serve", "--port", "0", "--no-open"};
    Child studio(built_program(c.program), args, scene.env());
    ASSERT_TRUE(studio.started());
    // Up once its instance file is there and the studio answers.
    std::optional<core::Json> instance;
    // Read from the file and not from the output, because the launcher prints no address and both
    // programs share this loop.
    ASSERT_TRUE(eventually([&] { return (instance = read_instance(scene.config())).has_value(); }, 20000));
    Address address{static_cast<uint16_t>((*instance)["port"].get<int>()), (*instance)["token"].get<std::string>(), ""};
    // The file alone does not show that requests are answered yet, and a signal sent too early
    // would test the start instead of a running studio.
    ASSERT_TRUE(eventually([&] {
      return send_raw(address.port, build_request("GET", "/api/ping", {{"X-Studio-Token", address.token}})).status ==
             200;
    }, 10000));
    ASSERT_EQ(::kill(studio.pid(), c.signal_number), 0);
    // By default both signals kill a process without an exit status of its own, so 0 shows that
    // the studio turned the signal into an ordinary exit.
    EXPECT_EQ(studio.wait_exit(10000), 0);
    EXPECT_FALSE(file_exists(scene.config() + "/instance.json"));
    EXPECT_NE(read_file_text(scene.config() + "/studio.log").find(c.line), std::string::npos);
  }
}

// A scene whose workspace holds a short video with sound, with the stand-in pelk
// on PATH: it starts a sleep of its own length (the marker) and waits for it, and
// the temporary folder is the scene's own.
class PelkScene : public ProgramScene {
 public:
  explicit PelkScene(std::string_view name) : ProgramScene(name), marker_(orv::testing::unique_sleep_seconds()) {
    const std::string pelk = scratch().file("bin/pelk");
    std::filesystem::copy_file(std::string(ORV_SOURCE_DIR) + "/tests/studio/readers/data/fake_pelk.sh", pelk);
    std::filesystem::permissions(pelk, std::filesystem::perms::owner_all);
    scratch().write("bin/child", marker_);
    // The folder must exist before a program starts, since TMPDIR names it. It starts empty, so
    // whatever appears in it was put there by the run.
    std::filesystem::create_directories(tmp());
  }
  // Needed when an assertion returns early and the child is still asleep. It runs before the base
  // class and its scratch folder are destroyed.
  ~PelkScene() {
    for (pid_t left : orv::testing::live_processes_with_argument(marker_)) ::kill(left, SIGKILL);
  }
  bool make_clip() const {
    // Ten frames a second for two seconds make 20 small frames, with a tone as the sound. The
    // single quotes keep the path with its space one argument.
    return run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i "
                      "sine=frequency=440:duration=2 -c:v mpeg4 -c:a aac -shortest '" +
                      scratch().file("ws one/clip.mp4") + "'");
  }
  // Hides the base method without being virtual, so it must be called on a PelkScene; through a
  // ProgramScene reference the two extra variables would be lost.
  std::map<std::string, std::string> env() const {
    auto changes = ProgramScene::env();
    changes["TMPDIR"] = tmp();
    // Ten minutes is far beyond the 10 and 30 second waits of the tests, so a run that ends was
    // ended by the studio and not by its own time limit.
    changes["ORV_STUDIO_PELK_TIMEOUT_S"] = "600";
    return changes;
  }
  std::string tmp() const { return scratch().file("tmp"); }
  // Looks once, at this moment; pelk_child_ends below gives the child time to go.
  bool pelk_child_running() const { return !orv::testing::live_processes_with_argument(marker_).empty(); }
  bool pelk_child_ends() const { return orv::testing::eventually_none_with_argument(marker_); }

 private:
  std::string marker_;
};

// The studio's end, by SIGTERM or by the Quit, ends a pelk run still going with
// what pelk started, and removes the audio report's folder: _Exit runs no
// destructor.
TEST(Programs, EndingTheStudioEndsAPelkRunAndItsReportFolder) {
  ORV_REQUIRE_FFMPEG();
  // Each way of ending gets its own scene, clip and studio, because the studio of the first pass
  // is gone afterwards.
  for (bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "quit");
    PelkScene scene("pelk_end");
    ASSERT_TRUE(scene.make_clip());
    Child serve(built_program("orvane-studio-cli"), {"serve", scene.workspace(), "--port", "0", "--no-open"},
                scene.env());
    ASSERT_TRUE(serve.started());
    ASSERT_TRUE(serve.read_line(20000));
    auto url = serve.read_line(5000);
    ASSERT_TRUE(url);
    auto address = parse_address(*url);
    ASSERT_TRUE(address) << *url;

    // Asking for the record starts the slow readers; pelk gets the imprints report.
    const std::string target = "/api/record?ws=" + testing::query_encode(scene.workspace()) + "&path=clip.mp4";
    EXPECT_EQ(send_raw(address->port, build_request("GET", target, {{"X-Studio-Token", address->token}})).status, 200);
    // The child must be seen running first. Otherwise the check that it ends would also pass if
    // pelk had never started.
    ASSERT_TRUE(eventually([&] { return scene.pelk_child_running(); }, 30000));
    EXPECT_FALSE(std::filesystem::is_empty(scene.tmp()));  // the report's folder, while pelk runs

    if (by_signal)
      ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
    else
      EXPECT_EQ(post_quit(*address).status, 200);
    EXPECT_EQ(serve.wait_exit(10000), 0);
    EXPECT_FALSE(file_exists(scene.config() + "/instance.json"));
    // Checked before the scene's destructor runs, which would kill a leftover child and hide it.
    EXPECT_TRUE(scene.pelk_child_ends()) << "pelk's child outlived the studio";
    EXPECT_TRUE(std::filesystem::is_empty(scene.tmp())) << "the audio report's folder outlived the studio";
  }
}

// The command line's annotate, interrupted while pelk runs, ends the run and its
// report folder, then ends as the signal would.
TEST(Programs, AnInterruptedAnnotateEndsItsPelkRun) {
  ORV_REQUIRE_FFMPEG();
  PelkScene scene("pelk_annotate");
  ASSERT_TRUE(scene.make_clip());
  Child annotate(built_program("orvane-studio-cli"),
                 {"annotate", "--workspace", scene.workspace(), scene.workspace() + "/clip.mp4"}, scene.env());
  ASSERT_TRUE(annotate.started());
  ASSERT_TRUE(eventually([&] { return scene.pelk_child_running(); }, 30000));
  // The signal goes to this one process, unlike Ctrl-C in a terminal, which reaches the whole
  // foreground group. Ending pelk and its child is left to the command.
  ASSERT_EQ(::kill(annotate.pid(), SIGINT), 0);
  // SIGINT is 2, so 130 is expected: the interrupted command reports the signal, while a served
  // studio exits with 0.
  EXPECT_EQ(annotate.wait_exit(10000), 128 + SIGINT);
  EXPECT_TRUE(scene.pelk_child_ends()) << "pelk's child outlived the command";
  EXPECT_TRUE(std::filesystem::is_empty(scene.tmp())) << "the audio report's folder outlived the command";
}

TEST(Programs, StaleInstanceFileStartsANewStudio) {
  ProgramScene scene("stale");
  // A port that nothing listens on any more.
  uint16_t dead_port = 0;
  {
    auto socket = ListeningSocket::bind_loopback(0);
    ASSERT_TRUE(socket);
    // The number is kept outside the block, whose end releases the socket and leaves the port
    // without a listener.
    dead_port = socket->port();
  }
  // A well-formed token of 32 hex digits, so the file is not turned down for its shape but for the
  // port that no longer answers.
  const std::string stale_token(32, 'e');
  ASSERT_TRUE(platform::write_file_atomic(scene.config() + "/instance.json",
                                          R"({"port":)" + std::to_string(dead_port) + R"(,"token":")" + stale_token +
                                              R"(","pid":1,"version":"0.1.0"})"));
  Child launch(built_program("orvane-studio"), {scene.scratch().file("ws one")}, scene.env());
  ASSERT_TRUE(launch.started());
  std::optional<core::Json> instance;
  ASSERT_TRUE(eventually(
      [&] {
        // The stale file is there from the start, so its presence says nothing. The new studio is
        // up once the token has changed; the test for a value covers a moment without a readable
        // file.
        instance = read_instance(scene.config());
        return instance && (*instance)["token"] != stale_token;
      },
      20000));
  ASSERT_TRUE(eventually([&] { return scene.opened().size() == 1; }, 10000));
  auto address = parse_address(scene.opened()[0]);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, (*instance)["port"]);
  EXPECT_EQ(address->token, (*instance)["token"]);
  EXPECT_EQ(address->ws, percent_encode_workspace(scene.workspace()));
  // The log must not show the hand-over that a second launch makes to a running studio.
  EXPECT_EQ(read_file_text(scene.config() + "/studio.log").find("already running"), std::string::npos);
  EXPECT_EQ(post_quit(*address).status, 200);
  EXPECT_EQ(launch.wait_exit(10000), 0);
}

TEST(Programs, AnInstanceAnsweringWithAnotherTokenIsNotTheStudio) {
  ProgramScene scene("other_token");
  // A studio of some other configuration folder holds the recorded port.
  ScratchFolder other_config("programs_other_token_cfg");
  // This studio has its own configuration folder, so it does not touch the scene's instance file.
  Child other(built_program("orvane-studio-cli"), {"serve", "--port", "0", "--no-open"},
              {{"ORV_STUDIO_CONFIG", other_config.path()}});
  ASSERT_TRUE(other.read_line(20000));
  auto other_url = other.read_line(5000);
  ASSERT_TRUE(other_url);
  auto other_address = parse_address(*other_url);
  ASSERT_TRUE(other_address);
  // The recorded port does answer, but its studio does not know the recorded token. An open port
  // alone must not count as the running studio.
  ASSERT_TRUE(platform::write_file_atomic(scene.config() + "/instance.json",
                                          R"({"port":)" + std::to_string(other_address->port) +
                                              R"(,"token":"wrong","pid":1,"version":"0.1.0"})"));
  Child launch(built_program("orvane-studio"), {}, scene.env());
  std::optional<core::Json> instance;
  ASSERT_TRUE(eventually(
      [&] {
        instance = read_instance(scene.config());
        return instance && (*instance)["token"] != "wrong";
      },
      20000));
  // The other studio still holds its port, so the new one must have taken a different one.
  EXPECT_NE((*instance)["port"], other_address->port);
  // The folder part stays empty because post_quit uses just the port and the token.
  Address own{static_cast<uint16_t>((*instance)["port"].get<int>()), (*instance)["token"], ""};
  EXPECT_EQ(post_quit(own).status, 200);
  EXPECT_EQ(launch.wait_exit(10000), 0);
  // The other studio still accepts its own token, so the launch has not ended it.
  EXPECT_EQ(post_quit(*other_address).status, 200);
  EXPECT_EQ(other.wait_exit(10000), 0);
}

}  // namespace
}  // namespace orv::studio
