/*
 * Runs real programs, mostly short sh scripts, through run_and_capture and start_detached and
 * checks their output, exit state, timing and what stays alive afterwards. A ProcessOptions value
 * sets the limits and lookup path for a single run. Tests that look for stray processes give a
 * sleep a unique number of seconds as its argument and later search the live processes for it. The
 * bounds on elapsed time tell a prompt return from one that waited for a sleep to finish.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"
#include "support/live_processes.hpp"

using namespace orv::platform;
using orv::testing::eventually_none_with_argument;
using orv::testing::live_processes_with_argument;
using orv::testing::unique_sleep_seconds;

namespace {

std::string fresh_folder(const char* name) {
  // The pid keeps test processes that run at the same time apart; removing the folder first clears
  // what an earlier process with the same pid left.
  std::string dir = ::testing::TempDir() + "/orv_process_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string write_script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = join_path(dir, name);
  // The unnamed stream closes at the end of this statement, so the script is complete before it is
  // run. Linux can refuse to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits, bounded, until the file exists and is not empty.
bool wait_for_file(const std::string& path, int64_t ms = 5000) {
  int64_t end = monotonic_ns() + ms * 1'000'000;
  while (monotonic_ns() < end) {
    struct stat st;
    // The size is checked too, because a shell redirection creates the file empty before anything
    // is written to it.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
      sleep_ms(50);  // let the writer finish its line
      return true;
    }
    sleep_ms(10);
  }
  return false;
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto run = run_and_capture("sh", {"-c", "echo out; echo err >&2; echo more; exit 3"});
  // An ok result means only that the program was started and waited for. Exit code 3 still arrives
  // as a result, and succeeded() is what tells it from 0.
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "out\nmore\n");
  EXPECT_EQ(run->err, "err\n");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->signal);
  EXPECT_FALSE(run->succeeded());

  auto ok = run_and_capture("true", {});
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->succeeded());
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const std::vector<std::string> args = {"%s|", "a b", "$(echo hacked)", "x;y", "'\"", "", "*"};
  auto run = run_and_capture("printf", args);
  ASSERT_TRUE(run.ok()) << run.error();
  // printf reuses its format "%s|" for each of the six arguments after it, so each one ends in a
  // bar. The empty argument shows as the two bars side by side.
  EXPECT_EQ(run->out, "a b|$(echo hacked)|x;y|'\"||*|");
}

// A reader that emptied one stream before turning to the other would hang here, with the child
// blocked on the full second pipe while the first stays open.
TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Each stream far beyond a pipe's buffer, written alternately.
  auto run = run_and_capture(
      "sh", {"-c", "for i in 1 2 3 4; do head -c 1500000 /dev/zero; head -c 1500000 /dev/zero >&2; done"});
  ASSERT_TRUE(run.ok()) << run.error();
  // Four rounds of 1,500,000 bytes make 6,000,000 on each stream, so the default cap must not lie
  // below that.
  EXPECT_EQ(run->out.size(), 6000000u);
  EXPECT_EQ(run->err.size(), 6000000u);
  EXPECT_EQ(run->exit_code, 0);
}

TEST(Process, OutputBeyondTheCapIsDroppedWhileTheChildRunsOn) {
  ProcessOptions options;
  options.output_cap = 1000;
  auto run = run_and_capture("sh", {"-c", "head -c 3000000 /dev/zero; echo done >&2"}, options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_TRUE(run->out_truncated);
  // The word is written only after head has pushed out all 3,000,000 bytes, so it proves that the
  // excess was still being read. It also shows that the cap counts each stream on its own.
  EXPECT_EQ(run->err, "done\n");
  EXPECT_FALSE(run->err_truncated);
  EXPECT_EQ(run->exit_code, 0);
}

TEST(Process, TimeOutKillsTheChild) {
  ProcessOptions options;
  options.timeout_ms = 200;
  int64_t start = monotonic_ns();
  // exec puts sleep in the shell's place, so the kill hits the process that is waiting. What was
  // printed before the limit is still returned.
  auto run = run_and_capture("sh", {"-c", "echo begun; exec sleep 20"}, options);
  int64_t elapsed_ms = (monotonic_ns() - start) / 1'000'000;
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->signal, SIGKILL);
  EXPECT_EQ(run->out, "begun\n");
  EXPECT_FALSE(run->succeeded());
  EXPECT_LT(elapsed_ms, 5000);
}

TEST(Process, EndsWhenTheChildEndsThoughADescendantHoldsThePipe) {
  int64_t start = monotonic_ns();
  // The background sleep inherits the output pipe, so end of file would come only after five
  // seconds. The run has to end on the child's exit, and the 4000 ms bound below tells the two
  // apart.
  auto run = run_and_capture("sh", {"-c", "sleep 5 & echo parent done"});
  int64_t elapsed_ms = (monotonic_ns() - start) / 1'000'000;
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "parent done\n");
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_LT(elapsed_ms, 4000);
}

// Whatever the program started ends with the run, however the run ends.
TEST(Process, NothingTheProgramStartedOutlivesTheRun) {
  // In the last case the descendant holds neither pipe, so watching the streams could not reveal
  // it; it has to be ended all the same.
  struct Case {
    const char* name;
    const char* script;  // $1: the descendant's sleep
    int64_t timeout_ms;
    bool kill_past_cap;
  } cases[] = {
      {"time limit", "sleep \"$1\" & echo begun; exec sleep 20", 300, false},
      {"output cap", "sleep \"$1\" & exec yes", 0, true},
      {"its own end", "sleep \"$1\" & echo done", 0, false},
      {"its own end, the descendant off the pipes", "sleep \"$1\" >/dev/null 2>&1 & echo done", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = unique_sleep_seconds();
    ProcessOptions options;
    if (c.timeout_ms > 0) options.timeout_ms = c.timeout_ms;
    options.output_cap = 1 << 16;
    options.kill_past_cap = c.kill_past_cap;
    int64_t start = monotonic_ns();
    // The argument after the script becomes $0, so the marker arrives as $1.
    auto run = run_and_capture("sh", {"-c", c.script, "sh", marker}, options);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_LT((monotonic_ns() - start) / 1'000'000, 5000);
    EXPECT_EQ(run->timed_out, c.timeout_ms > 0);
    EXPECT_EQ(run->killed_past_cap, c.kill_past_cap);
    EXPECT_TRUE(eventually_none_with_argument(marker)) << "the program's sleep outlived the run";
  }
}

// A program that closes its streams and stays is still held to its time limit.
TEST(Process, TimeLimitHoldsAfterTheStreamsClose) {
  const std::string marker = unique_sleep_seconds();
  ProcessOptions options;
  options.timeout_ms = 300;
  int64_t start = monotonic_ns();
  // With both streams sent to /dev/null the pipes reach end of file at once, long before the 300
  // ms are up. Waiting for the exit without a limit after that would last as long as the sleep.
  auto run = run_and_capture("sh", {"-c", "exec sleep \"$1\" >/dev/null 2>&1", "sh", marker}, options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_LT((monotonic_ns() - start) / 1'000'000, 5000);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->signal, SIGKILL);
  EXPECT_TRUE(eventually_none_with_argument(marker));
}

// The quit path's end_leftovers ends the groups of runs still going and removes the
// private folders, but not the browser opener; afterwards nothing new starts.
TEST(ExitCleanupDeathTest, EndsRunsAndFoldersButNotTheOpener) {
  const std::string tmp = fresh_folder("leftovers");
  const std::string opener = unique_sleep_seconds();
  const std::string running = unique_sleep_seconds();
  // Copied into a string before setenv can invalidate the pointer; an empty optional means the
  // variable was unset and has to be unset again.
  const std::optional<std::string> old_tmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // EXPECT_EXIT runs this block in a separate process, so end_leftovers and the ban on new runs do
  // not touch the other tests. The exit code tells which step failed: 10 the private folder, 11
  // its file, 12 the opener, 15 the run that never appeared, 13 a run and 14 a folder still
  // allowed after the cleanup.
  EXPECT_EXIT(
      {
        auto folder = PrivateFolder::make("orv-test-");
        if (!folder) std::_Exit(10);
        auto fd = folder->create_file("report.json", 0600);
        if (!fd) std::_Exit(11);
        ::close(*fd);
        if (!start_detached("sleep", {opener}).ok()) std::_Exit(12);
        std::thread([&] { (void)run_and_capture("sh", {"-c", "sleep \"$1\" & wait", "sh", running}); }).detach();
        int64_t end = monotonic_ns() + int64_t{5000} * 1'000'000;
        while (live_processes_with_argument(running).empty() && monotonic_ns() < end) sleep_ms(10);
        if (live_processes_with_argument(running).empty()) std::_Exit(15);
        end_leftovers();
        if (run_and_capture("true", {}).ok()) std::_Exit(13);
        if (PrivateFolder::make("orv-test-").ok()) std::_Exit(14);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (old_tmp)
    ::setenv("TMPDIR", old_tmp->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(eventually_none_with_argument(running));
  // TMPDIR pointed here while the block made its private folder and the report in it, so both must
  // be gone.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // The opener is meant to survive the cleanup, so the test has to find it and kill it itself.
  auto openers = live_processes_with_argument(opener);
  EXPECT_EQ(openers.size(), 1u) << "the opener was ended with the runs";
  for (pid_t pid : openers) ::kill(pid, SIGKILL);
}

TEST(Process, ChildInheritsNoDescriptorAndReadsDevNull) {
  std::string dir = fresh_folder("fds");
  std::string marker = join_path(dir, "leak-marker");
  std::ofstream(marker) << "x";
  // Opened without close-on-exec, as a careless library might.
  int leaked = ::open(marker.c_str(), O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child gets anew, so only a higher one can
  // show a leak.
  ASSERT_GE(leaked, 3);
  int leaked_pipe[2];
  ASSERT_EQ(::pipe(leaked_pipe), 0);

  auto run = run_and_capture("ls", {"-l", "/proc/self/fd"});
  ::close(leaked);
  ::close(leaked_pipe[0]);
  ::close(leaked_pipe[1]);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out.find("leak-marker"), std::string::npos) << run->out;
  EXPECT_NE(run->out.find(" 0 -> /dev/null"), std::string::npos) << run->out;
  // Besides 0, 1 and 2 only ls's own handle on the folder it lists.
  std::istringstream lines(run->out);
  std::string line;
  int others = 0;
  while (std::getline(lines, line)) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // In "... 3 -> /proc/..." arrow is the blank after the number. Searching back from the
    // character before it finds the blank in front, and the digits between the two are the
    // descriptor.
    auto num_start = line.rfind(' ', arrow - 1) + 1;
    int fd = std::stoi(line.substr(num_start, arrow - num_start));
    if (fd < 3) continue;
    ++others;
    // A leaked pipe would show as pipe:[...] and the marker as its own path, so neither could pass
    // for the folder that ls lists.
    EXPECT_NE(line.find("/proc/"), std::string::npos) << line;
  }
  EXPECT_LE(others, 1) << run->out;
}

TEST(Process, ProgramLookupUsesOnlyAbsolutePathEntries) {
  std::string dir = fresh_folder("lookup");
  std::string tool = write_script(dir, "orvtool", "echo \"tool $1 $PATH\"\n");
  std::string plain = join_path(dir, "plain");
  std::ofstream(plain) << "not executable";

  // An entry that does not exist is passed over and the search goes on to the next.
  EXPECT_EQ(find_program("orvtool", "/nonexistent:" + dir), tool);
  EXPECT_EQ(find_program("plain", dir), std::nullopt);
  EXPECT_EQ(find_program("", dir), std::nullopt);
  // A name with a slash is returned as it stands, with no search, even when the path list is
  // empty.
  EXPECT_EQ(find_program("./x/y", ""), "./x/y");
  // A relative entry that does lead to the tool is skipped.
  std::string relative = std::filesystem::relative(dir).string();
  ASSERT_FALSE(relative.empty());
  ASSERT_NE(relative.front(), '/');
  // The empty entry between the colons and the dot both stand for the current folder in a usual
  // PATH; neither is searched.
  EXPECT_EQ(find_program("orvtool", relative + "::."), std::nullopt);

  ProcessOptions options;
  options.path = dir + ":/usr/bin:/bin";
  auto run = run_and_capture("orvtool", {"arg"}, options);
  ASSERT_TRUE(run.ok()) << run.error();
  // The script prints its own PATH, so this shows that options.path serves the lookup and is also
  // what the child sees.
  EXPECT_EQ(run->out, "tool arg " + *options.path + "\n");

  // A program that cannot be started is an error result, not an exit code as a shell would give.
  auto missing = run_and_capture("orv-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
  auto not_executable = run_and_capture(plain, {});
  EXPECT_FALSE(not_executable.ok());
}

TEST(Process, DetachedChildRunsOnWithDevNullAndIsReaped) {
  std::string dir = fresh_folder("detached");
  std::string out = join_path(dir, "out");
  // The shell's own streams, read before any redirection of its own.
  std::string script =
      "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); printf '%s\\n%s\\n' \"$s\" $$ > \"$1.tmp\"; "
      "mv \"$1.tmp\" \"$1\"";
  int64_t start = monotonic_ns();
  // $$ stays the pid of the main shell even inside $(...), so readlink reports the streams of the
  // detached shell and not those of the substitution.
  ASSERT_TRUE(start_detached("sh", {"-c", script, "sh", out}).ok());
  EXPECT_LT((monotonic_ns() - start) / 1'000'000, 2000);
  ASSERT_TRUE(wait_for_file(out));
  std::istringstream lines(read_whole(out));
  std::string fd0, fd1, fd2, pid_text;
  std::getline(lines, fd0);
  std::getline(lines, fd1);
  std::getline(lines, fd2);
  std::getline(lines, pid_text);
  EXPECT_EQ(fd0, "/dev/null");
  EXPECT_EQ(fd1, "/dev/null");
  EXPECT_EQ(fd2, "/dev/null");
  pid_t pid = std::stoi(pid_text);
  // Reaped in the background: the pid disappears instead of staying a zombie.
  int64_t end = monotonic_ns() + int64_t{5000} * 1'000'000;
  while (::kill(pid, 0) == 0 && monotonic_ns() < end) sleep_ms(20);
  // Signal 0 only probes for the pid and still succeeds for a zombie, so a failure here means the
  // child has been waited for.
  EXPECT_NE(::kill(pid, 0), 0) << "the detached child was not reaped";

  EXPECT_FALSE(start_detached("orv-no-such-program", {}).ok());
}

}  // namespace

TEST(Process, StandardErrorKeepsItsLastBytes) {
  std::string dir = fresh_folder("tail");
  std::string script = write_script(dir, "talk.sh",
                                    "i=0; while [ $i -lt 5000 ]; do echo \"line $i\" >&2; i=$((i+1)); done\n"
                                    "echo 'the last word' >&2; exit 3\n");
  ProcessOptions options;
  options.output_cap = 16;
  // With err_tail set, standard error keeps its last 100 bytes and is not held to the 16 of
  // output_cap.
  options.err_tail = 100;
  auto r = run_and_capture(script, {}, options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_TRUE(r->err_truncated);
  EXPECT_EQ(r->err.size(), 100u);
  // The two last lines take 10 and 14 bytes and so fit whole into the tail; the cut falls
  // somewhere in the older lines.
  EXPECT_TRUE(r->err.ends_with("line 4999\nthe last word\n")) << r->err;
  EXPECT_FALSE(r->killed_past_cap);

  auto short_err = run_and_capture(write_script(dir, "brief.sh", "echo hi >&2\n"), {}, options);
  ASSERT_TRUE(short_err);
  EXPECT_EQ(short_err->err, "hi\n");
  // Output shorter than the tail is returned whole and does not count as truncated.
  EXPECT_FALSE(short_err->err_truncated);
}

TEST(Process, OutputPastTheCapCanEndTheChild) {
  std::string dir = fresh_folder("killcap");
  std::string script = write_script(dir, "endless.sh", "exec yes\n");
  ProcessOptions options;
  options.output_cap = 1 << 20;
  // yes never ends by itself and no time limit is set, so the run can return only because passing
  // the cap kills the child.
  options.kill_past_cap = true;
  auto r = run_and_capture(script, {}, options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->killed_past_cap);
  EXPECT_TRUE(r->out_truncated);
  // What is kept stops at exactly the cap, however much more had been read when the child was
  // killed.
  EXPECT_EQ(r->out.size(), size_t{1} << 20);
  EXPECT_FALSE(r->succeeded());
}
