/*
 * Keeps one process-wide record of running process groups and private folders, so that an end
 * without unwinding can still clear them. Groups enter through start_recorded_group and leave
 * through forget_group; folders enter through PrivateFolder::make and leave with their object.
 * end_leftovers sets a flag under the same mutex that guards these entries, so work that gets the
 * lock later is refused.
 */
#include "platform/exit_cleanup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace orv::platform {

using core::err;

namespace {

constexpr const char* kEnding = "the program is ending";

struct Folder {
  std::string path;
  std::vector<std::string> files;  // names made in it
};

// The lock is held only for short system calls (spawn, mkdtemp, open, kill, unlink),
// never while waiting for a program.
struct Record {
  std::mutex mutex;
  bool ending = false;
  std::set<pid_t> groups;
  std::map<uint64_t, Folder> folders;
  uint64_t next_id = 1;
};

Record& record() {
  static Record* r = new Record;  // never destroyed: the quit path may use it during exit
  return *r;
}

// rmdir takes only an empty folder, so files must be made through create_file, which records their
// names for this loop.
void remove_folder(const Folder& folder) {
  for (const auto& name : folder.files) ::unlink(join_path(folder.path, name).c_str());
  ::rmdir(folder.path.c_str());
}

}  // namespace

void end_leftovers() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  r.ending = true;
  // A negative pid signals the whole group, so children of the leader that stayed in it end too.
  for (pid_t leader : r.groups) ::kill(-leader, SIGKILL);
  for (const auto& [id, folder] : r.folders) remove_folder(folder);
  r.folders.clear();
}

void on_quit_signals(std::function<void(int)> on_signal) {
  static std::once_flag once;
  std::call_once(once, [&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    // The signals stay blocked everywhere, so only this thread ever takes them.
    std::thread([set, on_signal = std::move(on_signal)] {
      for (;;) {
        int signal_number = 0;
        if (::sigwait(&set, &signal_number) != 0) continue;
        on_signal(signal_number);
      }
    }).detach();
  });
}

void end_leftovers_on_quit_signals() {
  on_quit_signals([](int signal_number) {
    end_leftovers();
    // Ended as by the signal itself, as the caller's own parent expects.
    ::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    // The signal is still blocked in this thread, and raise would leave it pending; it is
    // unblocked after the default action is back.
    sigaddset(&one, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal_number);
    // Reached only if raise returns; SIGINT, number 2, then gives the exit status 130.
    std::_Exit(128 + signal_number);
  });
}

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  std::string pattern = join_path(temp_folder(), std::string(prefix) + "XXXXXX");
  Record& r = record();
  std::lock_guard lock(r.mutex);
  if (r.ending) return err(kEnding);
  // mkdtemp replaces the X's in place, so from here on pattern holds the folder's real path.
  if (!::mkdtemp(pattern.data())) return err(error_text(errno));
  const uint64_t id = r.next_id++;
  r.folders[id] = Folder{pattern, {}};
  return PrivateFolder(id, pattern);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : id_(other.id_), path_(std::move(other.path_)) {
  // Id 0 makes the moved-from object's destructor return early, so the folder is removed once, by
  // its new owner.
  other.id_ = 0;
}

PrivateFolder::~PrivateFolder() {
  if (id_ == 0) return;
  Record& r = record();
  std::lock_guard lock(r.mutex);
  auto it = r.folders.find(id_);
  if (it == r.folders.end()) return;  // end_leftovers removed it already
  remove_folder(it->second);
  r.folders.erase(it);
}

Result<int> PrivateFolder::create_file(std::string_view name, unsigned mode) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  auto it = r.folders.find(id_);
  // Ids start at 1, so a moved-from object with id 0 finds no folder and is refused here as well.
  if (r.ending || it == r.folders.end()) return err(kEnding);
  const std::string path = join_path(path_, name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return err(error_text(errno));
  // Recorded only after the open succeeded, so a name refused because it already existed is not
  // added for removal.
  it->second.files.emplace_back(name);
  return fd;
}

Result<pid_t> start_recorded_group(const std::function<Result<pid_t>()>& start) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  if (r.ending) return err(kEnding);
  // Starting under the lock leaves no gap between start and record: end_leftovers either runs
  // first and the start is refused, or it finds the group and kills it.
  auto leader = start();
  if (leader) r.groups.insert(*leader);
  return leader;
}

void forget_group(pid_t leader) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  r.groups.erase(leader);
}

}  // namespace orv::platform
