#pragma once
// A one-shot HTTP server on 127.0.0.1 with a free port: it answers exactly one
// request with a fixed reply and stops by itself, also when no request comes
// within its time limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace orv::studio::testing {

class LoopbackHttpServer {
 public:
  // `reply` is written as it stands, status line and headers included.
  explicit LoopbackHttpServer(std::string reply, int wait_ms = 10000) : reply_(std::move(reply)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 4) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, wait_ms] { serve_one(wait_ms); });
  }
  ~LoopbackHttpServer() {
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/latest.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request head as received; read after the server has stopped.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

  static std::string ok_json(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void serve_one(int wait_ms) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    // Read the head, bounded in size and time.
    char buf[4096];
    while (request_.find("\r\n\r\n") == std::string::npos && request_.size() < 65536) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, wait_ms) <= 0) break;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    size_t done = 0;
    while (done < reply_.size()) {
      ssize_t n = ::send(c, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  std::string reply_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

}  // namespace orv::studio::testing
