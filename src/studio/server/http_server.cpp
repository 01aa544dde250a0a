/*
 * Serves HTTP on a loopback socket through libmicrohttpd, with a thread per connection, and turns
 * the library's repeated callbacks into at most two handler calls: on_head when the headers are
 * in, and on_body with the collected body if on_head gave no answer. The progress of a request
 * lives in a RequestState that on_uri makes, the library carries from call to call and
 * on_completed deletes. The socket is bound first and then given to start, which passes its
 * descriptor on to the daemon. stop ends the daemon and wakes the threads in wait.
 */
#include "studio/server/http_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.hpp"
#include "studio/server/request_context.hpp"

namespace orv::studio {

// ---- the listening socket --------------------------------------------------

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so the descriptor has one owner and is closed once.
ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

int ListeningSocket::release() { return std::exchange(fd_, -1); }

core::Result<ListeningSocket> ListeningSocket::bind_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return core::err(platform::error_text(errno));
  ListeningSocket sock;
  // From here `sock` owns the descriptor, so each error return below closes it. The error text is
  // built before that close can change errno.
  sock.fd_ = fd;
  // A port left in TIME_WAIT by an earlier studio can be taken again at once.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return core::err(platform::error_text(errno));
  if (::listen(fd, 1024) != 0) return core::err(platform::error_text(errno));
  // For port 0 the kernel picks a free port at bind, so the real number has to be read back.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
    return core::err(platform::error_text(errno));
  sock.port_ = ntohs(bound.sin_port);
  return sock;
}

// ---- the server --------------------------------------------------------------

namespace {

// One request on its way through the handler.
struct RequestState {
  // The target is taken from the URI callback because it still has the query string there, which
  // the library splits off before on_request.
  explicit RequestState(const char* uri) : target(uri ? uri : "") {}
  std::string target;
  bool started = false;
  bool reading_body = false;
  HttpRequestHead head;
  std::string body;
  // An answer made on the header of a request without a body, queued on the
  // next call: queued at once, the library would close the connection.
  std::optional<HttpResponse> pending;
  // Moved here from the answer when it is queued and run by on_completed, which is also called for
  // a request that was cut off.
  std::function<void()> after_sent;
};

// Judged by the headers alone, as no byte of the body has been handed over when this is asked.
bool announces_body(MHD_Connection* connection) {
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING)) return true;
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return length && std::string_view(length) != "0";
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                          size_t value_size) {
  // Name and value are copied because the library's memory does not outlast the request. A header
  // sent twice gives two entries.
  auto* headers = static_cast<std::vector<HttpHeader>*>(cls);
  headers->push_back({std::string(key ? key : "", key ? key_size : 0),
                      std::string(value ? value : "", value ? value_size : 0)});
  return MHD_YES;
}

void free_owned_body(void* cls) { delete static_cast<std::string*>(cls); }

using StreamShare = std::shared_ptr<HttpBodyStream>;

// The library calls this again and again with the position reached so far. With a length of
// 100000, pos 98304 and max 32768, `want` is 1696, so the stream is never asked for bytes past its
// end. Exceptions stop here because they must not pass through C code.
ssize_t read_stream(void* cls, uint64_t pos, char* buf, size_t max) {
  HttpBodyStream& stream = **static_cast<StreamShare*>(cls);
  try {
    const uint64_t length = stream.length();
    if (pos >= length) return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(max, length - pos));
    std::optional<size_t> got = stream.read(pos, std::span<char>(buf, want));
    // Fewer bytes than declared cannot be sent: the connection is cut instead.
    if (!got || *got == 0 || *got > want) return MHD_CONTENT_READER_END_WITH_ERROR;
    return static_cast<ssize_t>(*got);
  } catch (...) {
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
}

void free_stream(void* cls) { delete static_cast<StreamShare*>(cls); }

// Builds the response from the first body kind present: stream, static text, then the answer's own
// text. Stream and own text move to the heap, since the library reads them after this function has
// returned, and its free callback deletes them.
MHD_Result queue(MHD_Connection* connection, HttpResponse& answer, RequestState& state) {
  MHD_Response* response = nullptr;
  if (answer.stream) {
    auto* share = new StreamShare(std::move(answer.stream));
    response = MHD_create_response_from_callback((*share)->length(), kStreamBlockSize, &read_stream, share,
                                                 &free_stream);
    // Without a response the free callback is never called, so the share is deleted by hand; the
    // same holds for the owned text below.
    if (!response) delete share;
  } else if (answer.static_body) {
    // The static text is not copied, so it has to outlive the sending.
    response = MHD_create_response_from_buffer(answer.static_body->size(),
                                               const_cast<char*>(answer.static_body->data()),
                                               MHD_RESPMEM_PERSISTENT);
  } else {
    auto* owned = new std::string(std::move(answer.body));
    response = MHD_create_response_from_buffer_with_free_callback_cls(owned->size(), owned->data(),
                                                                      &free_owned_body, owned);
    if (!response) delete owned;
  }
  if (!response) return MHD_NO;
  for (const auto& h : answer.headers) {
    if (MHD_add_response_header(response, h.name.c_str(), h.value.c_str()) != MHD_YES) {
      // Destroying the response runs its free callback, so the body must not be deleted here too.
      MHD_destroy_response(response);
      return MHD_NO;
    }
  }
  state.after_sent = std::move(answer.after_sent);
  MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  // Gives up only our own reference: a queued response is kept by the library until it has been
  // sent.
  MHD_destroy_response(response);
  return queued;
}

// Answers 500 with an empty body. queue also overwrites after_sent, so the follow-up of an answer
// that failed is not run.
MHD_Result queue_internal_failure(MHD_Connection* connection, RequestState& state) {
  HttpResponse failure;
  failure.status = 500;
  return queue(connection, failure, state);
}

// The URL MHD gives us is left as it came, since we decode nothing of it.
size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

}  // namespace

struct HttpServer::Callbacks {
  static void* on_uri(void*, const char* uri, MHD_Connection*) {
    try {
      return new RequestState(uri);
    } catch (...) {
      // Null reaches on_request as the request's state, and the connection is dropped there.
      return nullptr;
    }
  }

  // Called several times for one request: first with the headers only, then for each piece of the
  // body, and last with an upload size of 0. Returning MHD_YES without queuing an answer asks for
  // the next call. A body arriving as 3 and 2 bytes is appended in two calls, and the one after
  // them runs on_body.
  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method,
                               const char*, const char* upload_data, size_t* upload_size, void** req_cls) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* state = static_cast<RequestState*>(*req_cls);
    if (!state) return MHD_NO;  // could not even be recorded: drop the connection
    try {
      if (!state->started) {
        state->started = true;
        state->head.method = method ? method : "";
        state->head.target = std::move(state->target);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &collect_header, &state->head.headers);
        std::optional<HttpResponse> answer = server->handler_.on_head(state->head);
        if (answer) {
          // A body nobody wants is not waited for.
          if (announces_body(connection)) return queue(connection, *answer, *state);
          state->pending = std::move(answer);
          return MHD_YES;
        }
        state->reading_body = true;
        return MHD_YES;
      }
      if (*upload_size > 0) {
        if (state->reading_body) append_request_body(state->body, std::string_view(upload_data, *upload_size));
        *upload_size = 0;  // consumed, kept or not
        return MHD_YES;
      }
      // An answer kept from the first call goes out here and on_body is skipped.
      if (state->pending) return queue(connection, *state->pending, *state);
      HttpResponse answer = server->handler_.on_body(state->head, std::move(state->body));
      return queue(connection, answer, *state);
    } catch (...) {
      return queue_internal_failure(connection, *state);
    }
  }

  static void on_completed(void*, MHD_Connection*, void** req_cls, MHD_RequestTerminationCode) {
    auto* state = static_cast<RequestState*>(*req_cls);
    *req_cls = nullptr;
    if (!state) return;
    // The callback is moved out first because the state that holds it is deleted before it runs.
    std::function<void()> after = std::move(state->after_sent);
    delete state;
    if (after) {
      try {
        after();
      } catch (...) {
      }
    }
  }

  static void on_connection(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    // Turns Nagle's algorithm off, so a small piece of an answer does not wait for the client to
    // acknowledge the one before.
    int one = 1;
    (void)::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
};

core::Result<std::unique_ptr<HttpServer>> HttpServer::start(ListeningSocket socket, HttpHandler handler) {
  std::unique_ptr<HttpServer> server(new HttpServer());
  // Handler and port are set before the daemon starts, since a request may arrive on another
  // thread before start returns. The callbacks keep server.get(), which stays valid because moving
  // the unique_ptr does not move the object.
  server->handler_ = std::move(handler);
  server->port_ = socket.port();
  const int fd = socket.fd();
  // No MHD_USE_ERROR_LOG: the library writes nothing of its own anywhere.
  server->daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD, 0, nullptr, nullptr,
      &Callbacks::on_request, server.get(),                                         //
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),                        //
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kMaxConnections),          //
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleTimeoutSeconds),    //
      MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::on_uri, server.get(),                //
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escapes, server.get(),                    //
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::on_completed, server.get(),          //
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::on_connection, server.get(),        //
      MHD_OPTION_END);
  if (!server->daemon_) return core::err("the HTTP server could not start");
  (void)socket.release();  // the daemon owns it now and closes it when it stops
  return server;
}

void HttpServer::stop() {
  MHD_Daemon* daemon = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Taking the pointer out under the lock lets just one caller stop the daemon; a later call
    // finds null.
    daemon = std::exchange(daemon_, nullptr);
  }
  // This waits for the connection threads to end, so the mutex is not held meanwhile, and stop
  // must not be called from one of those threads.
  if (daemon) MHD_stop_daemon(daemon);
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopped_cv_.notify_all();
}

void HttpServer::wait() {
  std::unique_lock lock(mutex_);
  // The flag covers a stop that came before the wait, as well as wakeups without a cause.
  stopped_cv_.wait(lock, [this] { return stopped_; });
}

// The daemon's threads use this object, so they have to end before its members are destroyed.
HttpServer::~HttpServer() { stop(); }

}  // namespace orv::studio
