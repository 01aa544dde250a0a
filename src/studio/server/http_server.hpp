#pragma once
// The studio's HTTP/1.1 server on 127.0.0.1: libmicrohttpd with one thread per
// connection on our own listening socket. It hands each request over in two
// steps, once its header has arrived and, when the handler asks for it, once
// its body has been read, and answers whatever the handler gives: a body in
// memory, or one of known length streamed from a source as it is sent.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

// A body of known length read piece by piece while it is sent, so that a large
// file never sits in memory whole. Read on the connection's thread; released
// once the answer has been sent or the connection has failed.
class HttpBodyStream {
 public:
  virtual ~HttpBodyStream() = default;
  virtual uint64_t length() const = 0;
  // Fills the front of `into` with the body's bytes from `offset` (below the
  // length; `into` never reaches past it) and gives how many, at least one;
  // none when the source fails, which cuts the connection short.
  virtual std::optional<size_t> read(uint64_t offset, std::span<char> into) = 0;
};

// The most a streamed body holds in memory at once, per connection.
inline constexpr size_t kStreamBlockSize = size_t{256} << 10;

struct HttpResponse {
  unsigned status = 200;
  std::vector<HttpHeader> headers;  // the handler's own, in order
  std::string body;
  // When set, the body is these bytes instead, which live as long as the program.
  std::optional<std::string_view> static_body;
  // When set, the body is read from this stream instead, its length declared.
  std::shared_ptr<HttpBodyStream> stream;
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
