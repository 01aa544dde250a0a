#pragma once
// The studio's HTTP/1.1 server on 127.0.0.1: libmicrohttpd with one thread per
// connection on our own listening socket. It hands each request over in two
// steps, once its header has arrived and, when the handler asks for it, once
// its body has been read, and answers whatever the handler gives.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

struct MHD_Daemon;

namespace orv::studio {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// A request as the client sent it: the method, the request target unchanged
// (path and query, never percent-decoded) and the header lines in order.
struct HttpRequestHead {
  std::string method;
  std::string target;
  std::vector<HttpHeader> headers;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<HttpHeader> headers;  // the handler's own, in order
  std::string body;
  // When set, the body is these bytes instead, which live as long as the program.
  std::optional<std::string_view> static_body;
  // Run once the answer has been handed to the connection (or the connection
  // has failed), on the connection's thread.
  std::function<void()> after_sent;

  std::string_view body_bytes() const { return static_body ? *static_body : std::string_view(body); }
};

// The two steps of a request. `on_head` gives the answer when the request needs
// no body, or none to have the body read; `on_body` then gets the first
// kMaxRequestBody bytes of it (the rest is read and dropped). A step that
// throws is answered with status 500 and an empty body.
struct HttpHandler {
  std::function<std::optional<HttpResponse>(const HttpRequestHead&)> on_head;
  std::function<HttpResponse(const HttpRequestHead&, std::string body)> on_body;
};

// A listening TCP socket on 127.0.0.1, close-on-exec, with the port it got.
class ListeningSocket {
 public:
  ListeningSocket() = default;
  ~ListeningSocket();
  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and listens. Error: the system's
  // text for the failing call.
  static core::Result<ListeningSocket> bind_loopback(uint16_t port);

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // Gives the descriptor up (to the server, which closes it when it stops).
  int release();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

inline constexpr unsigned kMaxConnections = 2048;
inline constexpr unsigned kIdleTimeoutSeconds = 60;

class HttpServer {
 public:
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts serving on the socket; from here on requests reach the handler.
  // Error: "the HTTP server could not start".
  static core::Result<std::unique_ptr<HttpServer>> start(ListeningSocket socket, HttpHandler handler);

  uint16_t port() const { return port_; }
  // Stops accepting, closes every connection and waits for their threads.
  void stop();
  // Blocks until the server has stopped.
  void wait();

 private:
  HttpServer() = default;
  struct Callbacks;
  friend struct Callbacks;

  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  HttpHandler handler_;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

}  // namespace orv::studio
