/*
 * Runs loopback connections against real kernel sockets in three situations: a full exchange, a
 * peer that stays silent, and a port nobody listens on. Each listener lives for a test's scope or
 * a block in it, and its port is how the client side finds it.
 */
#include "platform/socket_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/clock.hpp"
#include "support/loopback_listener.hpp"

using namespace orv::platform;

namespace {


TEST(SocketClient, SendsAndReceivesUntilThePeerCloses) {
  orv::testing::LoopbackListener listener;
  std::string got;
  // The peer needs its own thread because the client blocks until the answer has arrived and the
  // connection is closed. It writes through references to locals, so it must be joined before they
  // go.
  std::thread server([&] {
    int c = ::accept(listener.fd, nullptr, nullptr);
    char buf[64];
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n > 0) got.assign(buf, static_cast<size_t>(n));
    std::string answer = "HTTP/1.1 200 OK\r\n\r\npong";
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  });
  auto conn = LoopbackConnection::connect(listener.port, 400);
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(conn->send_all("ping", 800).ok());
  auto answer = conn->receive_until_closed(1 << 16, 800);
  // Joining first makes the write to got visible here.
  server.join();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "HTTP/1.1 200 OK\r\n\r\npong");
  EXPECT_EQ(got, "ping");
}

TEST(SocketClient, ReceiveTimesOutOnASilentPeer) {
  orv::testing::LoopbackListener listener;  // accepted by the kernel's backlog, never answered
  auto conn = LoopbackConnection::connect(listener.port, 400);
  ASSERT_TRUE(conn.ok()) << conn.error();
  int64_t start = monotonic_ns();
  auto answer = conn->receive(100, 150);
  int64_t elapsed_ms = (monotonic_ns() - start) / 1'000'000;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no answer within 150 ms");
  // The lower bound leaves 10 ms of slack under the 150 ms limit for clock and timer granularity.
  EXPECT_GE(elapsed_ms, 140);
  EXPECT_LT(elapsed_ms, 2000);
}

TEST(SocketClient, ConnectingToAClosedPortFails) {
  uint16_t port;
  {
    orv::testing::LoopbackListener listener;
    port = listener.port;
  }  // closed again: nothing listens there now
  auto conn = LoopbackConnection::connect(port, 400);
  ASSERT_FALSE(conn.ok());
  EXPECT_FALSE(conn.error().empty());
}

}  // namespace
