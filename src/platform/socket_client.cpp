/*
 * Opens TCP connections to the loopback address and moves bytes over a non-blocking descriptor.
 * Sends and receives try the system call first and, when it would block, sleep in wait_ready until
 * poll reports the socket or a monotonic deadline passes. A connection object is the single owner
 * of its descriptor: a move empties the source, and -1 marks one with nothing to close.
 */
#include "platform/socket_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace orv::platform {

using core::err;

namespace {

// Waits for `events` on fd until the deadline. Gives 1 when ready, 0 on time-out,
// -1 with errno set on failure.
int wait_ready(int fd, short events, int64_t deadline_ns) {
  while (true) {
    int64_t left_ns = deadline_ns - monotonic_ns();
    if (left_ns <= 0) return 0;
    pollfd p{fd, events, 0};
    // Rounded up: with 0.4 ms left this polls for 1 ms, where 0 would spin until the deadline.
    int rc = ::poll(&p, 1, static_cast<int>((left_ns + 999'999) / 1'000'000));
    if (rc < 0 && errno == EINTR) continue;
    // An error or hang-up on the socket also counts as ready; the caller's next call on it finds
    // out which.
    if (rc <= 0) return rc;
    return 1;
  }
}

// A negative time-out counts as 0. Widened before multiplying, since 3000 ms is already
// 3'000'000'000 ns, past a 32-bit int.
int64_t deadline_after(int timeout_ms) { return monotonic_ns() + int64_t{timeout_ms < 0 ? 0 : timeout_ms} * 1'000'000; }

}  // namespace

LoopbackConnection::~LoopbackConnection() { close(); }

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LoopbackConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<LoopbackConnection> LoopbackConnection::connect(uint16_t port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(error_text(errno));
  LoopbackConnection conn;
  // From here conn owns the descriptor, so each error return below closes it.
  conn.fd_ = fd;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // An interrupted connect goes on in the background, just like one in progress, so both are
    // waited for rather than called again.
    if (errno != EINPROGRESS && errno != EINTR) return err(error_text(errno));
    int ready = wait_ready(fd, POLLOUT, deadline_after(timeout_ms));
    if (ready == 0) return err("the connection timed out");
    if (ready < 0) return err(error_text(errno));
    // A failed attempt makes the socket writable too; only SO_ERROR tells the two apart.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return err(error_text(errno));
    if (so_error != 0) return err(error_text(so_error));
  }
  return conn;
}

Result<void> LoopbackConnection::send_all(std::string_view bytes, int timeout_ms) {
  if (fd_ < 0) return err(error_text(EBADF));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The deadline starts anew at each stall, so the time-out limits one wait, not the whole
      // send.
      int ready = wait_ready(fd_, POLLOUT, deadline_after(timeout_ms));
      if (ready == 0) return err("the connection timed out");
      if (ready < 0) return err(error_text(errno));
      continue;
    }
    return err(error_text(n < 0 ? errno : EPIPE));
  }
  return {};
}

Result<std::string> LoopbackConnection::receive(size_t max_bytes, int timeout_ms) {
  if (fd_ < 0) return err(error_text(EBADF));
  std::string out;
  if (max_bytes == 0) return out;
  const int64_t deadline = deadline_after(timeout_ms);
  out.resize(max_bytes);
  while (true) {
    ssize_t n = ::recv(fd_, out.data(), max_bytes, 0);
    // 0 bytes means the peer closed its side, given as an empty string.
    if (n >= 0) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return err(error_text(errno));
    int ready = wait_ready(fd_, POLLIN, deadline);
    if (ready == 0) return err("no answer within " + std::to_string(timeout_ms) + " ms");
    if (ready < 0) return err(error_text(errno));
  }
}

Result<std::string> LoopbackConnection::receive_until_closed(size_t cap, int timeout_ms) {
  std::string all;
  while (all.size() < cap) {
    // Never asks for 0 bytes, so an empty piece can only mean the end. With a cap of 100000 the
    // requests are at most 65536, then 34464 after a full first piece.
    auto piece = receive(std::min<size_t>(cap - all.size(), 65536), timeout_ms);
    if (!piece) {
      // Once something was read, a time-out or failure merely ends the text.
      if (all.empty()) return piece;
      break;
    }
    if (piece->empty()) break;
    all += *piece;
  }
  return all;
}

}  // namespace orv::platform
