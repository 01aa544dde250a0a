#pragma once
// An exclusive advisory lock (flock) on a lock file, held until destroyed.
// It serialises writers across processes; threads of one process need their own
// lock as well, since each opens the file anew.
#include <string>

#include "core/result.hpp"

namespace orv::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the lock file when missing (never through a link) and waits for
  // the lock. Error: "{path}: {system text}".
  static core::Result<FileLock> acquire(const std::string& path);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace orv::platform
