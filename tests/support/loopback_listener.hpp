#pragma once
// A listening socket on 127.0.0.1 for tests of clients: a free port, and an
// optional one-shot answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace orv::testing {

// A listener on a free loopback port; accepts nothing unless asked.
struct LoopbackListener {
  LoopbackListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~LoopbackListener() {
    if (fd >= 0) ::close(fd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // Accepts one connection, reads the request (its header and the
  // Content-Length bytes after it), answers `reply` and closes.
  std::thread answer_once(std::string reply, std::string* request) {
    return std::thread([this, reply = std::move(reply), request] {
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      while (true) {
        size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
          size_t length = 0;
          size_t cl = got.find("Content-Length: ");
          if (cl != std::string::npos && cl < end) length = std::stoul(got.substr(cl + 16));
          if (got.size() >= end + 4 + length) break;
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      if (request) *request = got;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  int fd = -1;
  uint16_t port = 0;
};

}  // namespace orv::testing
