// The built programs: exit codes when their standard streams fail, line-wise
// output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "apps/cli/fd_stream.hpp"

extern char** environ;

namespace orv::cli {
namespace {

// What the child finds as descriptor 1: a pipe the test reads, nothing at all, or a pipe whose
// read end is closed before the child starts.
enum class Stdout { captured, closed, broken_pipe };

// `status` is the raw value from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS. It
// stays -1 when the program could not be started.
struct Spawned {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads until end of file or an error. End of file comes only when every write end of the pipe is
// closed, the caller's own included.
std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

Spawned spawn(const std::string& program, const std::vector<std::string>& args, Stdout mode) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 makes on 1
  // and 2 do not carry the flag, so those stay open.
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  if (mode == Stdout::broken_pipe) {
    ::close(out_pipe[0]);
    // The -1 marks the read end as already closed, so that it is neither read nor closed again
    // below.
    out_pipe[0] = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (mode == Stdout::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  // posix_spawn wants writable, null-terminated `char*` entries. They point into the strings of
  // `all`, which must not change or go away before the call.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  Spawned result;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends are closed right after this, before any reading; otherwise read_all
  // would wait forever for the end of the pipes.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  EXPECT_EQ(rc, 0) << program;
  if (rc == 0) {
    // Both pipes are read before waitpid, because a child blocked on a full pipe would never exit.
    if (out_pipe[0] >= 0) result.out = read_all(out_pipe[0]);
    result.err = read_all(err_pipe[0]);
    ::waitpid(pid, &result.status, 0);
  }
  if (out_pipe[0] >= 0) ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  return result;
}

const std::string cli_program = std::string(ORV_BINARY_DIR) + "/bin/orvane-studio-cli";
const std::string studio_program = std::string(ORV_BINARY_DIR) + "/bin/orvane-studio";

TEST(ProcessTest, ClosedStandardOutputEndsWith101) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"version", "--json"}, {"--help"}}) {
    Spawned run = spawn(cli_program, args, Stdout::closed);
    ASSERT_TRUE(WIFEXITED(run.status)) << args.front();
    EXPECT_EQ(WEXITSTATUS(run.status), 101) << args.front();
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
  }
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. An exit
// code of 101 shows that the program turned this into an ordinary write error.
TEST(ProcessTest, PipeWithoutReaderEndsWith101NotBySignal) {
  Spawned run = spawn(cli_program, {"version", "--json"}, Stdout::broken_pipe);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(run.status), 101);
}

TEST(ProcessTest, ExitCodesOfTheBuiltProgram) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool output_on_stdout;
  };
  // 65536 is one above the highest port number, so it is refused as a usage error like the missing
  // and the unknown subcommand.
  const std::vector<Case> cases = {
      {{}, 2, false},        {{"--help"}, 0, true}, {{"-V"}, 0, true},
      {{"version"}, 0, true}, {{"frob"}, 2, false}, {{"serve", "--port", "65536"}, 2, false},
  };
  for (const auto& c : cases) {
    Spawned run = spawn(cli_program, c.args, Stdout::captured);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.code);
    // Output goes to exactly one of the two streams: standard output on success, standard error on
    // a usage error.
    EXPECT_EQ(run.out.empty(), !c.output_on_stdout) << run.out;
    EXPECT_EQ(run.err.empty(), c.output_on_stdout) << run.err;
  }
  Spawned version = spawn(cli_program, {"-V"}, Stdout::captured);
  EXPECT_EQ(version.out, "orvane-studio-cli 0.1.0\n");
}

TEST(FdLineBufferTest, WritesEachLineAsSoonAsItIsComplete) {
  int fds[2];
  // With O_NONBLOCK a read from the empty pipe returns -1 at once instead of hanging the test.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  {
    FdLineBuffer buffer(fds[1], "standard output");
    std::ostream out(&buffer);
    char c;
    out << "first part";
    EXPECT_EQ(::read(fds[0], &c, 1), -1);  // nothing before the line is complete
    // The newline completes the first line, which goes out whole with the part held back earlier.
    // `second42` has no newline and stays in the buffer until the flush.
    out << ", rest\nsecond" << 42;
    char buf[64];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "first part, rest\n");
    out.flush();
    n = ::read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "second42");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(FdLineBufferDeathTest, FailedWriteEndsTheProgramWith101) {
  // The block runs in a child process. SIGPIPE is ignored there so that the write itself fails,
  // and the complete line triggers that write. `_exit(0)` is reached only if the failure did not
  // end the program, and then the expected code 101 is missed.
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(1);
        ::close(fds[0]);
        ::signal(SIGPIPE, SIG_IGN);
        FdLineBuffer buffer(fds[1], "standard output");
        std::ostream out(&buffer);
        out << "a line\n";
        ::_exit(0);
      },
      ::testing::ExitedWithCode(101), "standard output could not be written");
}

}  // namespace
}  // namespace orv::cli
