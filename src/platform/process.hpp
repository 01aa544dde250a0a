#pragma once
// Starting outside programs. No shell is ever involved: the program gets its
// arguments as they are. Children get /dev/null for the streams that are not
// captured and inherit no descriptor from 3 up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orv::platform {

using core::Result;

struct ProcessOptions {
  // The child's PATH, replacing the caller's; also where a program named
  // without a '/' is looked for. None: the caller's PATH.
  std::optional<std::string> path;
  // Waiting only: the child's group is killed when it has not ended after this long.
  std::optional<int64_t> timeout_ms;
  // Waiting only: at most this many bytes are kept of each stream; the rest is
  // read and dropped, so the child never blocks on a full pipe.
  uint64_t output_cap = uint64_t{64} << 20;
  // Waiting only: standard output past `output_cap` ends the child's group (killed)
  // rather than being dropped, for a child whose output is useless cut.
  bool kill_past_cap = false;
  // Waiting only: when set, standard error keeps its last this many bytes
  // (where a failing program says why), and `output_cap` does not apply to it.
  std::optional<uint64_t> err_tail;
};

struct ProcessOutput {
  // The exit status when the child ended by itself; -1 when a signal ended it.
  int exit_code = -1;
  std::optional<int> signal;  // the signal that ended it
  bool timed_out = false;     // killed after `timeout_ms`
  bool out_truncated = false;  // more than `output_cap` bytes were written
  bool err_truncated = false;  // more than its cap or tail was written
  bool killed_past_cap = false;  // ended by `kill_past_cap`
  std::string out;
  std::string err;

  bool succeeded() const { return exit_code == 0 && !signal && !timed_out; }
};

// Looks a program name up: a name holding '/' is taken as it is; otherwise
// each absolute entry of `search_path` (split on ':') is tried in order, and
// the first executable regular file wins. Relative and empty entries are
// skipped, so the current folder is never searched. None when not found.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

// The caller's PATH, or the system's default search path when it is unset.
std::string current_search_path();

// Starts the program with the arguments (argv[0] is the program as given),
// standard input from /dev/null, and waits for it while reading its standard
// output and standard error together. The program leads a process group of its
// own, and the whole group is killed when the run ends (the program's own end,
// the time limit, the cap), so nothing it started outlives the run; the group
// is recorded for end_leftovers (exit_cleanup.hpp) meanwhile. Error: the
// system's error text when the program cannot be found or started (the child's
// own failure is an exit code), or "the program is ending".
Result<ProcessOutput> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                      const ProcessOptions& options = {});

// Starts the program with all three standard streams on /dev/null and returns
// at once; the child is reaped in the background, so it never lingers as a
// zombie. It stays in our process group and is not recorded: our end does not
// end it. Error: the system's error text when it cannot be found or started.
Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                            const ProcessOptions& options = {});

}  // namespace orv::platform
