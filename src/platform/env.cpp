/*
 * Answers questions about the running process and lifts its descriptor limit; failures show as an
 * empty optional, the folder "." or an unchanged limit.
 */
#include "platform/env.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace orv::platform {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length has to come from its result.
  std::string path(buf, static_cast<size_t>(n));
  auto p = path.rfind('/');
  if (p == std::string::npos) return ".";
  // For "/tool" the cut at 0 would leave an empty text instead of the root.
  if (p == 0) return "/";
  return path.substr(0, p);
}

int process_id() { return static_cast<int>(::getpid()); }

void raise_open_file_limit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
}

}  // namespace orv::platform
