/*
 * Ties a flock to an owned descriptor: acquire opens the file and waits, moves hand the descriptor
 * on, and -1 marks an object that holds nothing.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace orv::platform {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Assigning over a held lock releases that lock first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

core::Result<FileLock> FileLock::acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return core::err(path + ": " + error_text(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // The close below may change errno, so the cause is kept for the message.
    int e = errno;
    ::close(fd);
    return core::err(path + ": " + error_text(e));
  }
  FileLock lock;
  lock.fd_ = fd;
  return lock;
}

}  // namespace orv::platform
