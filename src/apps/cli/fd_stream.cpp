/*
 * A stream buffer over a file descriptor that holds text until a line is complete, and the set-up
 * of the process around it. Characters and blocks collect in pending_; a newline sends everything
 * up to the last one through write_all, while sync and the destructor send the unfinished rest
 * too. A failed write never returns to the stream, because fail ends the process.
 */
#include "apps/cli/fd_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"

namespace orv::cli {

FdLineBuffer::FdLineBuffer(int fd, const char* name) : fd_(fd), name_(name) {}

FdLineBuffer::~FdLineBuffer() {
  if (!pending_.empty()) {
    std::string rest;
    rest.swap(pending_);
    write_all(rest);
  }
}

FdLineBuffer::int_type FdLineBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  pending_.push_back(traits_type::to_char_type(ch));
  if (pending_.back() == '\n') write_complete_lines();
  return ch;
}

std::streamsize FdLineBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  if (std::string_view(s, static_cast<size_t>(n)).find('\n') != std::string_view::npos) {
    write_complete_lines();
  }
  return n;
}

int FdLineBuffer::sync() {
  std::string rest;
  rest.swap(pending_);
  write_all(rest);
  return 0;
}

void FdLineBuffer::write_complete_lines() {
  size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  // With "ab\ncd" pending, "ab\n" is written and "cd" stays.
  std::string lines = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  write_all(lines);
}

void FdLineBuffer::write_all(std::string_view bytes) {
  // write may take only part of the bytes, so the loop goes on with the rest.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure too, or the loop could spin forever.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void FdLineBuffer::fail(int error) {
  if (fd_ != STDERR_FILENO) {
    std::string notice = "orvane-studio-cli: stopped: ";
    notice += name_;
    notice += " could not be written: ";
    notice += platform::error_text(error);
    notice += "\n";
    // Best effort: standard error may be gone as well.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, notice.data(), notice.size());
  }
  // No destructor runs past here: outside programs and their report folders go first.
  platform::end_leftovers();
  std::_Exit(internal_failure_exit_code);
}

void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null_fd = ::open("/dev/null", O_RDONLY);
      // open gives the lowest free number, which may be fd itself; then there is nothing to
      // duplicate or close.
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  platform::raise_open_file_limit();
}

}  // namespace orv::cli
