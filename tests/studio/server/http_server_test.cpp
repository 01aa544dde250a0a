// The HTTP server itself with handlers of the test's own: failures become
// 500, and bad, idle, slow and many clients leave the others served.
#include "studio/server/http_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/socket_client.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::HttpReply;
using testing::send_raw;

// Answers "/throw" by throwing, "/head-throw" already on the header, and
// everything else with the target and the body's size.
std::unique_ptr<HttpServer> start_echo(std::atomic<int>* completed = nullptr) {
  // Port 0 lets the system choose a free port, so tests can run side by side.
  auto socket = ListeningSocket::bind_loopback(0);
  EXPECT_TRUE(socket) << socket.error();
  HttpHandler handler;
  // A response returned here answers the request from its header alone. POST returns nullopt to
  // pass the request on to on_body, which is why the tests use GET for the target and POST for
  // anything about bodies.
  handler.on_head = [](const HttpRequestHead& head) -> std::optional<HttpResponse> {
    if (head.target == "/head-throw") throw std::runtime_error("on the header");
    if (head.method == "POST") return std::nullopt;
    HttpResponse r;
    r.body = head.target;
    return r;
  };
  handler.on_body = [completed](const HttpRequestHead& head, std::string body) {
    if (head.target == "/throw") throw std::runtime_error("while working");
    HttpResponse r;
    r.body = head.target + " " + std::to_string(body.size());
    r.headers = {{"X-Kind", "echo"}};
    if (completed) r.after_sent = [completed] { ++*completed; };
    return r;
  };
  auto server = HttpServer::start(std::move(*socket), std::move(handler));
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

TEST(HttpServer, BindsLoopbackAndReportsTheSystemsTextWhenTaken) {
  auto first = ListeningSocket::bind_loopback(0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->port(), 0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // Asks the system for the bound address instead of relying on the object's own account of it.
  ASSERT_EQ(::getsockname(first->fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  // The first socket is still held, so its port is certain to be taken.
  auto second = ListeningSocket::bind_loopback(first->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::error_code(EADDRINUSE, std::system_category()).message());
}

TEST(HttpServer, TargetsArriveAsSentAndFailuresBecome500) {
  std::atomic<int> completed = 0;
  auto server = start_echo(&completed);
  // The target is never decoded or normalised.
  for (const std::string target : {"/a%20b?x=%41+y", "//x/../y", "/%zz", "/\xC3\xA9?\xFF"}) {
    HttpReply reply = send_raw(server->port(), build_request("GET", target));
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, target);
  }
  HttpReply posted = send_raw(server->port(), build_request("POST", "/p?q", {}, std::string_view("12345")));
  EXPECT_EQ(posted.body, "/p?q 5");
  EXPECT_EQ(posted.header("X-Kind"), "echo");
  // The callback runs once the reply has been sent, so the client may hold the reply before the
  // count rises; hence the polling.
  EXPECT_TRUE(testing::eventually([&] { return completed == 1; }, 5000));

  // POST lets "/throw" get past on_head and fail in on_body, while "/head-throw" fails before the
  // method is looked at. Both must give an empty 500, without the text of the exception.
  for (const std::string target : {"/throw", "/head-throw"}) {
    HttpReply failed = send_raw(server->port(), build_request("POST", target, {}, std::string_view("{}")));
    EXPECT_EQ(failed.status, 500) << target;
    EXPECT_EQ(failed.body, "") << target;
  }
  EXPECT_EQ(send_raw(server->port(), build_request("GET", "/after")).body, "/after");
}

TEST(HttpServer, BodiesBeyondTheLimitAreReadButNotKept) {
  auto server = start_echo();
  // Sends 3 MiB and 17 bytes, of which the handler is given the first 1 MiB, so the echoed size is
  // 1048576. The client can still send everything and read a normal reply.
  const std::string big((size_t{3} << 20) + 17, 'x');
  HttpReply reply = send_raw(server->port(), build_request("POST", "/big", {}, big));
  EXPECT_EQ(reply.body, "/big " + std::to_string(size_t{1} << 20));
}

TEST(HttpServer, BadIdleAndSlowClientsLeaveOthersServed) {
  auto server = start_echo();
  // Garbage and a half request.
  const std::vector<std::string> junks = {"\x16\x03\x01\x02\x01garbage\r\n\r\n", "GET\r\n\r\n",
                                         "GET / HTTP/9.9\r\n\r\n", std::string(100000, 'A') + "\r\n\r\n"};
  for (const std::string& junk : junks) {
    HttpReply reply = send_raw(server->port(), junk, 3000);
    // Either an error status or a connection closed without a reply (status 0) will do.
    EXPECT_NE(reply.status, 200);
  }
  std::vector<platform::LoopbackConnection> idle;
  // Even numbers connect and say nothing; odd ones send a header without its closing blank line.
  // The vector keeps all 50 connections open while the request after the loop is made.
  for (int i = 0; i < 50; ++i) {
    auto c = platform::LoopbackConnection::connect(server->port(), 2000);
    ASSERT_TRUE(c);
    if (i % 2) { ASSERT_TRUE(c->send_all("GET /slow HTTP/1.1\r\nHost: x\r\n", 2000)); }  // never finished
    idle.push_back(std::move(*c));
  }
  EXPECT_EQ(send_raw(server->port(), build_request("GET", "/still")).body, "/still");
}

TEST(HttpServer, ManyConcurrentClientsAreAllAnswered) {
  auto server = start_echo();
  constexpr int kClients = 400;
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      HttpReply r = send_raw(server->port(), build_request("GET", "/c" + std::to_string(i)), 20000);
      // Comparing with the thread's own target also catches replies handed to the wrong client.
      if (r.status == 200 && r.body == "/c" + std::to_string(i)) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, kClients);
}

TEST(HttpServer, StopEndsTheWait) {
  auto server = start_echo();
  // The stop may come before or after this thread has entered wait(), and both orders must end it;
  // otherwise the join would hang.
  std::thread waiter([&] { server->wait(); });
  server->stop();
  waiter.join();
  // Once stopped, the port must refuse new connections, not merely leave them unanswered.
  auto c = platform::LoopbackConnection::connect(server->port(), 500);
  EXPECT_FALSE(c);
}

}  // namespace
}  // namespace orv::studio
