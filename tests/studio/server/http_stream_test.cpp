// Bodies streamed from a callback: sent whole with their declared length, and
// a source that fails or throws midway cuts the connection instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "studio/server/http_harness.hpp"
#include "studio/server/http_server.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::HttpReply;
using testing::send_raw;

// Bytes i % 251 up to the length; from `fail_at` on it fails (or throws).
class CountingStream final : public HttpBodyStream {
 public:
  // A fail_at equal to length gives a source that delivers every byte, since the failure then lies
  // just past the end.
  CountingStream(uint64_t length, uint64_t fail_at, bool throws)
      : length_(length), fail_at_(fail_at), throws_(throws) {}
  uint64_t length() const override { return length_; }
  // Returns the number of bytes written, which may be fewer than asked for, or nullopt for a
  // failure.
  std::optional<size_t> read(uint64_t offset, std::span<char> into) override {
    if (offset >= fail_at_) {
      if (throws_) throw std::runtime_error("the source broke");
      return std::nullopt;
    }
    if (into.size() > kStreamBlockSize) return std::nullopt;  // never asked for more than a block
    // Stops at fail_at even inside a block, so the bytes before it are delivered and the next
    // read, starting there, fails.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(into.size(), fail_at_ - offset));
    for (size_t i = 0; i < n; ++i) into[i] = static_cast<char>((offset + i) % 251);
    return n;
  }

 private:
  uint64_t length_;
  uint64_t fail_at_;
  bool throws_;
};

std::unique_ptr<HttpServer> start_streaming() {
  auto socket = ListeningSocket::bind_loopback(0);
  EXPECT_TRUE(socket) << socket.error();
  HttpHandler handler;
  handler.on_head = [](const HttpRequestHead& head) -> std::optional<HttpResponse> {
    // The extra 5 bytes make the body end in a partial block.
    constexpr uint64_t kLength = 3 * kStreamBlockSize + 5;
    HttpResponse r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    if (head.target == "/whole") r.stream = std::make_shared<CountingStream>(kLength, kLength, false);
    // Failing at exactly one block lets the first read succeed, so the failure comes when the
    // reply is already under way.
    if (head.target == "/fails") r.stream = std::make_shared<CountingStream>(kLength, kStreamBlockSize, false);
    if (head.target == "/throws") r.stream = std::make_shared<CountingStream>(kLength, kStreamBlockSize, true);
    return r;
  };
  // Not reached in these tests, because on_head answers each request itself.
  handler.on_body = [](const HttpRequestHead&, std::string) { return HttpResponse{}; };
  auto server = HttpServer::start(std::move(*socket), std::move(handler));
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

TEST(HttpStream, SendsTheWholeBodyWithItsLength) {
  auto server = start_streaming();
  HttpReply reply = send_raw(server->port(), build_request("GET", "/whole"));
  ASSERT_EQ(reply.status, 200);
  const uint64_t length = 3 * kStreamBlockSize + 5;
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(length));
  ASSERT_EQ(reply.body.size(), length);
  bool same = true;
  // The position decides each byte, so a block that is lost, repeated or out of order shows up
  // unless it shifts the data by a multiple of 251. The cast matches the one in read(), where
  // values above 127 turn negative if char is signed.
  for (size_t i = 0; i < reply.body.size(); ++i) same = same && reply.body[i] == static_cast<char>(i % 251);
  EXPECT_TRUE(same);
}

TEST(HttpStream, AFailingSourceCutsTheConnection) {
  auto server = start_streaming();
  for (std::string_view target : {"/fails", "/throws"}) {
    const auto start = std::chrono::steady_clock::now();
    HttpReply reply = send_raw(server->port(), build_request("GET", target), 8000);
    // Six seconds is below the client's own limit of eight, so passing means the server closed the
    // connection rather than the client giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << target;
    // The status went out before the source failed and cannot be taken back; the break shows only
    // in the missing bytes.
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_LT(reply.raw.size(), 3 * kStreamBlockSize) << target;
  }
  // One broken source must not take the server down for later requests.
  EXPECT_EQ(send_raw(server->port(), build_request("GET", "/whole")).status, 200);
}

}  // namespace
}  // namespace orv::studio
