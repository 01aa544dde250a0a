#pragma once
// What the program must not leave behind when it ends without unwinding (the
// studio's quit and its signals end with _Exit): the process groups of the
// outside programs it waits for, and its private temporary folders. Both are
// recorded here while they live; end_leftovers() ends and removes them.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orv::platform {

using core::Result;

// Ends every recorded process group (SIGKILL) and removes every recorded private
// folder with the files made in it. From then on no such group is started and no
// such folder or file is made. Any thread, any number of times.
void end_leftovers();

// From here on SIGINT and SIGTERM run `on_signal` (given the signal) on a thread of
// their own. Call it before the program starts any thread: the two signals are
// blocked in the calling thread, and so in every thread started after it. Once per
// process; later calls do nothing.
void on_quit_signals(std::function<void(int)> on_signal);

// on_quit_signals with end_leftovers, then the end the signal itself would have
// given: for commands that have no quit path of their own.
void end_leftovers_on_quit_signals();

// A folder of our own (mkdtemp, 0700) in the temporary folder, recorded until the
// object goes, which removes the files made in it and the folder.
class PrivateFolder {
 public:
  // `prefix` starts the folder's name. Error: the system's text, or
  // "the program is ending".
  static Result<PrivateFolder> make(std::string_view prefix);
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  // Creates `name` in the folder, never through a link and never over an existing
  // file (O_CREAT|O_EXCL|O_NOFOLLOW, close-on-exec), open for writing; the caller
  // closes the descriptor. Error as for make.
  Result<int> create_file(std::string_view name, unsigned mode);

 private:
  PrivateFolder(uint64_t id, std::string path) : id_(id), path_(std::move(path)) {}
  uint64_t id_ = 0;  // 0: moved from
  std::string path_;
};

// For run_and_capture: runs `start` (which starts a program as the leader of a new
// process group and gives its pid) with the record held, and records the group.
// Refused with "the program is ending" once end_leftovers has run.
Result<pid_t> start_recorded_group(const std::function<Result<pid_t>()>& start);
// The group has been ended and its leader is not reaped yet (so its number is not
// reused while recorded): it is no longer recorded.
void forget_group(pid_t leader);

}  // namespace orv::platform
