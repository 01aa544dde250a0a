#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/clock.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"

extern char** environ;

namespace orv::platform {

using core::err;

namespace {

// How long the wait sleeps between looks at a child whose pipes stay open.
constexpr int kIdlePollMs = 200;

std::vector<char*> pointers_of(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (options.path && entry.starts_with("PATH=")) continue;
    env.emplace_back(entry);
  }
  if (options.path) env.push_back("PATH=" + *options.path);
  return env;
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_group) {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    // The child starts with default signal handling and nothing blocked, even
    // though this process ignores SIGPIPE.
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      // The leader of a group of its own, so whatever it starts ends with it.
      ::posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Starts the program; `out_fd` / `err_fd` become its standard output and error
// (-1: /dev/null), and `own_group` makes it the leader of a new process group.
// Gives the child's pid or the system's error text.
Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options, int out_fd, int err_fd, bool own_group) {
  std::string search = options.path ? *options.path : current_search_path();
  std::optional<std::string> found = find_program(program, search);
  if (!found) return err(error_text(ENOENT));

  FileActions actions;
  SpawnAttributes attr(own_group);
  if (!actions.ok() || !attr.ok()) return err(error_text(ENOMEM));
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = out_fd >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), out_fd, 1)
                     : ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = err_fd >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), err_fd, 2)
                     : ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors opened by other threads without close-on-exec must not leak either.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
#endif
  if (rc != 0) return err(error_text(rc));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(args.size() + 1);
  argv_texts.push_back(program);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> argv = pointers_of(argv_texts);
  std::vector<char*> envp = pointers_of(env_texts);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, found->c_str(), actions.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return err(error_text(rc));
  return pid;
}

std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Whether the child has ended, leaving it unreaped (so its pid still names its group).
bool has_ended(pid_t pid, bool wait) {
  for (;;) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    if (rc == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // nothing left to wait for
  }
}

void kill_group(pid_t leader) { ::kill(-leader, SIGKILL); }

void set_outcome(ProcessOutput& out, int status) {
  if (WIFEXITED(status)) {
    out.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.exit_code = -1;
    out.signal = WTERMSIG(status);
  }
}

struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  uint64_t cap = 0;
  bool tail = false;  // keep the last `cap` bytes rather than the first
};

// Keeps the last `cap` bytes; trimmed once the text holds twice that, so each
// byte is moved a bounded number of times.
void keep_tail(Capture& c, const char* data, size_t n, bool final_trim) {
  c.text->append(data, n);
  if (c.text->size() > 2 * c.cap || (final_trim && c.text->size() > c.cap)) {
    c.text->erase(0, c.text->size() - static_cast<size_t>(c.cap));
    *c.truncated = true;
  }
}

// Reads what the pipe holds now. Gives false at its end (or on a read error).
bool drain(Capture& c) {
  const uint64_t cap = c.cap;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n > 0 && c.tail) {
      keep_tail(c, buf, static_cast<size_t>(n), false);
      continue;
    }
    if (n > 0) {
      uint64_t room = cap > c.text->size() ? cap - c.text->size() : 0;
      uint64_t keep = static_cast<uint64_t>(n) < room ? static_cast<uint64_t>(n) : room;
      c.text->append(buf, static_cast<size_t>(keep));
      if (keep < static_cast<uint64_t>(n)) *c.truncated = true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view entry = search_path.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate = join_path(entry, name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::string current_search_path() {
  if (const char* p = std::getenv("PATH")) return p;
  size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/usr/bin:/bin";
  std::string text(n, '\0');
  ::confstr(_CS_PATH, text.data(), n);
  text.resize(n - 1);
  return text;
}

Result<ProcessOutput> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                      const ProcessOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return err(error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    return err(error_text(e));
  }
  auto pid = start_recorded_group([&] { return spawn_child(program, args, options, out_pipe[1], err_pipe[1], true); });
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (!pid) {
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return err(pid.error());
  }
  // Only our read ends are non-blocking; the child's ends stay as they were.
  for (int fd : {out_pipe[0], err_pipe[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  ProcessOutput result;
  Capture captures[2] = {{out_pipe[0], &result.out, &result.out_truncated, options.output_cap, false},
                         {err_pipe[0], &result.err, &result.err_truncated,
                          options.err_tail.value_or(options.output_cap), options.err_tail.has_value()}};
  const int64_t deadline_ns =
      options.timeout_ms ? monotonic_ns() + *options.timeout_ms * 1'000'000 : 0;
  bool ended = false;

  while (captures[0].fd >= 0 || captures[1].fd >= 0) {
    int wait_ms = kIdlePollMs;
    if (options.timeout_ms) {
      int64_t left_ns = deadline_ns - monotonic_ns();
      if (left_ns <= 0) {
        kill_group(*pid);
        result.timed_out = true;
        break;
      }
      int64_t left_ms = (left_ns + 999'999) / 1'000'000;
      if (left_ms < wait_ms) wait_ms = static_cast<int>(left_ms);
    }
    pollfd fds[2];
    nfds_t n = 0;
    Capture* which[2];
    for (auto& c : captures) {
      if (c.fd < 0) continue;
      fds[n] = {c.fd, POLLIN, 0};
      which[n++] = &c;
    }
    int rc = ::poll(fds, n, wait_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      kill_group(*pid);
      break;
    }
    if (rc == 0) {
      // Idle: a child that has ended may have left a descendant holding the
      // pipes open; what it wrote itself is already read.
      if (!ended && has_ended(*pid, false)) {
        ended = true;
        for (auto& c : captures)
          if (c.fd >= 0) drain(c);
        break;
      }
      continue;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (!drain(*which[i])) close_fd(which[i]->fd);
    }
    if (options.kill_past_cap && result.out_truncated) {
      kill_group(*pid);
      result.killed_past_cap = true;
      break;
    }
  }
  if (captures[1].tail) keep_tail(captures[1], "", 0, true);
  for (auto& c : captures) close_fd(c.fd);
  // A program that closed both streams still has its time limit.
  if (!ended && options.timeout_ms && !result.timed_out && !result.killed_past_cap) {
    int nap_ms = 1;
    while (!has_ended(*pid, false)) {
      if (monotonic_ns() >= deadline_ns) {
        kill_group(*pid);
        result.timed_out = true;
        break;
      }
      sleep_ms(nap_ms);
      nap_ms = std::min(nap_ms * 2, 50);
    }
  }
  // Nothing the program started outlives the run: its group ends before the
  // leader is reaped, while the leader's pid still names it.
  has_ended(*pid, true);
  kill_group(*pid);
  forget_group(*pid);
  if (auto status = wait_for(*pid)) set_outcome(result, *status);
  return result;
}

Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                            const ProcessOptions& options) {
  // The opener stays in our group and unrecorded: the browser it starts outlives us.
  auto pid = spawn_child(program, args, options, -1, -1, false);
  if (!pid) return err(pid.error());
  pid_t child = *pid;
  try {
    std::thread([child] { wait_for(child); }).detach();
  } catch (...) {
    // No thread to spare: one look now; otherwise the child is reaped when we end.
    int st;
    ::waitpid(child, &st, WNOHANG);
  }
  return {};
}

}  // namespace orv::platform
