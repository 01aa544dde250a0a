#pragma once
// A TCP client to a port of 127.0.0.1 with time-outs on connecting, sending and
// each receive, so that a server that no longer answers cannot hold us up.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orv::platform {

using core::Result;

class LoopbackConnection {
 public:
  LoopbackConnection() = default;
  ~LoopbackConnection();
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // Connects to 127.0.0.1:port within `timeout_ms`. Errors: the system's text,
  // or "the connection timed out".
  static Result<LoopbackConnection> connect(uint16_t port, int timeout_ms);

  // Sends every byte, waiting at most `timeout_ms` whenever the socket is full.
  Result<void> send_all(std::string_view bytes, int timeout_ms);
  // Waits at most `timeout_ms` for data and gives up to `max_bytes` of it; the
  // empty text when the peer has closed. Error: "no answer within {} ms" or the
  // system's text.
  Result<std::string> receive(size_t max_bytes, int timeout_ms);
  // Receives until the peer closes or `cap` bytes are in, each receive waiting
  // at most `timeout_ms`. A time-out after some bytes gives those bytes.
  Result<std::string> receive_until_closed(size_t cap, int timeout_ms);

  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

}  // namespace orv::platform
