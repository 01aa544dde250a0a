// GET raw over loopback: whole files and byte ranges, the file headers in
// their order with the safety headers after them, markup sent as plain text,
// and the files the route refuses.
#include "studio/server/raw_route.hpp"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "platform/socket_client.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::HttpReply;
using testing::query_encode;
using testing::send_raw;
using testing::TestStudio;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Tests the raw route at two levels: its helpers for ranges, the Range header and media types
// directly, and the whole route through requests to a TestStudio. get_raw sends an authorised
// request; own_headers drops the framing lines, and the rest is compared in order with the list
// from file_headers. Two tests drive a connection by hand, through start_download, to break off a
// download or shrink its file midway. The server runs inside the test process, which the
// descriptor count and the change of user depend on.
bool is_framing(std::string_view name) {
  for (std::string_view framing : {"content-length", "date", "connection", "transfer-encoding", "keep-alive"}) {
    if (name.size() != framing.size()) continue;
    bool same = true;
    // Just the reply's name is lowered, so the names in the list above must stay in lower case.
    for (size_t i = 0; i < name.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(name[i])) == framing[i];
    if (same) return true;
  }
  return false;
}

// The route's own header lines, in the order they came, without the server's framing.
Headers own_headers(const HttpReply& reply) {
  Headers out;
  // Order and repeats are kept, so a header sent twice fails the comparison.
  for (const auto& h : reply.headers)
    if (!is_framing(h.first)) out.push_back(h);
  return out;
}

Headers file_headers(const std::string& type, std::optional<std::string> content_range = std::nullopt) {
  Headers out = {{"Content-Type", type}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}};
  if (content_range) out.emplace_back("Content-Range", *content_range);
  out.emplace_back("X-Content-Type-Options", "nosniff");
  out.emplace_back("Content-Security-Policy", "sandbox");
  return out;
}

// Gives a marked text with the body when there is no error member, so the failed comparison shows
// what the server really sent.
std::string error_of(const HttpReply& reply) {
  auto parsed = core::parse_json(reply.body);
  if (!parsed || !parsed->is_object() || !parsed->contains("error")) return "<no error member: " + reply.body + ">";
  return (*parsed)["error"].get<std::string>();
}

// The path is encoded here, so callers pass it plain. Extra headers follow the token in the given
// order, and repeats are allowed; the tests with two Range headers need both.
HttpReply get_raw(TestStudio& studio, const std::string& path, const Headers& extra = {},
                  std::string_view method = "GET", int timeout_ms = 10000) {
  Headers headers = {{"X-Studio-Token", studio.token()}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return send_raw(studio.port(), build_request(method, studio.api("raw", "path=" + query_encode(path)), headers),
                  timeout_ms);
}

// Bytes that differ at every offset within a block and between blocks, NULs and high bytes included.
std::string generated_bytes(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 0x9E3779B9u;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps at 2^32, which the generator relies on. The top byte is taken
    // because the lowest byte of such a sequence repeats every 256 steps and would make blocks
    // look alike.
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

TEST(RawRoute, DecidesRangesAgainstTheSize) {
  struct Case {
    std::string value;
    // The size decides the result too: "bytes=0-0" is the one byte of a file of size 1 and is
    // refused for an empty file, where no offset exists.
    uint64_t size;
    // First and last offset, both included; no value means the range is refused, which the route
    // answers with 416.
    std::optional<ByteRange> range;
  };
  // With size 10, "-4" starts at 10 - 4 = 6 and ends at 9, while "-20" asks for more than there is
  // and becomes 0 to 9. An end past the file is cut to 9, but a start at 10 or an end before the
  // start is refused. One plus sign before a number is accepted; spaces, a second sign, several
  // ranges and another spelling of the unit are not.
  const std::vector<Case> cases = {
      {"bytes=0-0", 10, ByteRange{0, 0}},
      {"bytes=2-3", 10, ByteRange{2, 3}},
      {"bytes=5-", 10, ByteRange{5, 9}},
      {"bytes=-4", 10, ByteRange{6, 9}},
      {"bytes=-5", 10, ByteRange{5, 9}},
      {"bytes=-20", 10, ByteRange{0, 9}},
      {"bytes=8-", 10, ByteRange{8, 9}},
      {"bytes=3-100", 10, ByteRange{3, 9}},
      {"bytes=+2-+3", 10, ByteRange{2, 3}},
      {"bytes=9-9", 10, ByteRange{9, 9}},
      {"bytes=10-", 10, std::nullopt},
      {"bytes=10-12", 10, std::nullopt},
      {"bytes=5-2", 10, std::nullopt},
      {"bytes=-0", 10, std::nullopt},
      {"bytes=-", 10, std::nullopt},
      {"bytes=0-1,4-5", 10, std::nullopt},
      {"bytes= 0-5", 10, std::nullopt},
      {"bytes=0 -5", 10, std::nullopt},
      {"bytes=0-5 ", 10, std::nullopt},
      {"items=0-5", 10, std::nullopt},
      {"Bytes=0-5", 10, std::nullopt},
      {"bytes=", 10, std::nullopt},
      {"bytes", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"bytes=5", 10, std::nullopt},
      {"bytes=+-3", 10, std::nullopt},
      {"bytes=++1-3", 10, std::nullopt},
      {"bytes=1--3", 10, std::nullopt},
      {"bytes=1-3-", 10, std::nullopt},
      {"bytes=-1-3", 10, std::nullopt},
      {"bytes=0x1-3", 10, std::nullopt},
      {"bytes=18446744073709551615-", 10, std::nullopt},
      {"bytes=18446744073709551616-", 10, std::nullopt},
      {"bytes=0-18446744073709551616", 10, std::nullopt},
      {"bytes=0-18446744073709551615", 10, ByteRange{0, 9}},
      {"bytes=-18446744073709551615", 10, ByteRange{0, 9}},
      {"bytes=0-", 0, std::nullopt},
      {"bytes=-1", 0, std::nullopt},
      {"bytes=0-0", 0, std::nullopt},
      {"bytes=0-0", 1, ByteRange{0, 0}},
      {"bytes=-1", 1, ByteRange{0, 0}},
  };
  // The long numbers sit at the edge of 64 bits: 18446744073709551615 still fits and is cut to the
  // file's end when it is the last offset, while one more does not fit and is refused instead of
  // wrapping to 0.
  for (const auto& c : cases) EXPECT_EQ(decide_byte_range(c.value, c.size), c.range) << c.value << " of " << c.size;
}

TEST(RawRoute, TheFirstRangeHeaderOfAnyCaseCounts) {
  const std::vector<HttpHeader> headers = {
      {"Host", "x"}, {"RANGE", "bytes=0-1"}, {"Range", "bytes=5-6"}, {"range", "bytes=7-8"}};
  // Names match in any case and the first match wins; the later values must not be merged into it
  // or replace it.
  EXPECT_EQ(first_range_header(headers), "bytes=0-1");
  // The whole name has to match, so a longer name that begins with Range does not count.
  EXPECT_EQ(first_range_header(std::vector<HttpHeader>{{"Ranges", "bytes=0-1"}}), std::nullopt);
  EXPECT_EQ(first_range_header(std::vector<HttpHeader>{}), std::nullopt);
}

TEST(RawRoute, MarkupGoesOutAsPlainText) {
  // A browser could run script from markup opened at the studio's own address. Case and parameters
  // of the type make no difference, and XML-based types such as GPX and KML count as markup. Other
  // types pass through unchanged, so text/plain gains no charset here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text/html", "text/plain; charset=utf-8"},
      {"TEXT/HTML; charset=utf-8", "text/plain; charset=utf-8"},
      {"application/xhtml+xml", "text/plain; charset=utf-8"},
      {"application/xml", "text/plain; charset=utf-8"},
      {"text/xml", "text/plain; charset=utf-8"},
      {"image/svg+xml", "text/plain; charset=utf-8"},
      {"application/gpx+xml", "text/plain; charset=utf-8"},
      {"application/vnd.google-earth.kml+xml", "text/plain; charset=utf-8"},
      {"image/png", "image/png"},
      {"audio/wav", "audio/wav"},
      {"video/mp4", "video/mp4"},
      {"text/plain", "text/plain"},
      {"application/json", "application/json"},
      {"application/octet-stream", "application/octet-stream"},
  };
  for (const auto& [type, sent] : cases) EXPECT_EQ(raw_media_type(type), sent) << type;
}

TEST(RawRoute, AnswersWholeFilesAndRangesWithTheirHeadersInOrder) {
  TestStudio studio("raw_ranges");
  studio.scratch().write("ws/ten.bin", "0123456789");
  struct Case {
    std::optional<std::string> range;
    unsigned status;
    std::optional<std::string> content_range;
    std::string body;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 200, std::nullopt, "0123456789"},
      {"bytes=0-0", 206, "bytes 0-0/10", "0"},
      {"bytes=2-3", 206, "bytes 2-3/10", "23"},
      {"bytes=5-", 206, "bytes 5-9/10", "56789"},
      {"bytes=-4", 206, "bytes 6-9/10", "6789"},
      {"bytes=-20", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=3-100", 206, "bytes 3-9/10", "3456789"},
      {"bytes=+2-+3", 206, "bytes 2-3/10", "23"},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=5-2", 416, "bytes */10", ""},
      {"bytes=-0", 416, "bytes */10", ""},
      {"bytes=-", 416, "bytes */10", ""},
      {"bytes=0-1,4-5", 416, "bytes */10", ""},
      {"bytes= 0-5", 416, "bytes */10", ""},
      {"items=0-5", 416, "bytes */10", ""},
      {"Bytes=0-5", 416, "bytes */10", ""},
      {"bytes=18446744073709551615-", 416, "bytes */10", ""},
      {"bytes=18446744073709551616-", 416, "bytes */10", ""},
  };
  for (const auto& c : cases) {
    Headers extra;
    // An absent header and an empty one are different cases, so the header is added just when the
    // case has a value.
    if (c.range) extra.emplace_back("Range", *c.range);
    HttpReply reply = get_raw(studio, "ten.bin", extra);
    const std::string what = c.range.value_or("(no Range)");
    EXPECT_EQ(reply.status, static_cast<int>(c.status)) << what;
    // The refusals are held to the same header list as the file answers, type included. The .bin
    // ending does not decide that type: the digits go out as text/plain.
    EXPECT_EQ(own_headers(reply), file_headers("text/plain", c.content_range)) << what;
    EXPECT_EQ(reply.body, c.body) << what;
    // The length is that of the part sent, so "bytes=2-3" declares 2 and a 416 declares 0, not the
    // file's 10.
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size())) << what;
  }
}

TEST(RawRoute, EmptyFilesAndTheFirstRangeHeader) {
  TestStudio studio("raw_empty");
  studio.scratch().write("ws/empty.bin", "");
  studio.scratch().write("ws/ten.bin", "0123456789");

  // An empty file can be sent whole with 200, but no range of it exists, so even "bytes=0-" is
  // refused below.
  HttpReply whole = get_raw(studio, "empty.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "");
  EXPECT_EQ(own_headers(whole), file_headers("text/plain"));
  HttpReply ranged = get_raw(studio, "empty.bin", {{"Range", "bytes=0-"}});
  EXPECT_EQ(ranged.status, 416);
  EXPECT_EQ(ranged.header("Content-Range"), "bytes */0");

  // The same first-match rule as in the direct test, seen through the server: 0-1 is answered and
  // 5-6 is ignored.
  HttpReply first = get_raw(studio, "ten.bin", {{"Range", "bytes=0-1"}, {"range", "bytes=5-6"}});
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body, "01");
  HttpReply upper = get_raw(studio, "ten.bin", {{"RANGE", "bytes=5-6"}});
  EXPECT_EQ(upper.status, 206);
  EXPECT_EQ(upper.body, "56");
}

TEST(RawRoute, OnlyGetWithTheTokenReachesIt) {
  TestStudio studio("raw_methods");
  for (std::string_view method : {"HEAD", "POST", "PUT"}) {
    HttpReply reply = get_raw(studio, "hello.txt", {}, method);
    EXPECT_EQ(reply.status, 404) << method;
    // An answer to HEAD carries no body, so there is no error text to compare.
    if (method != "HEAD") {
      EXPECT_EQ(error_of(reply), "no such API: raw") << method;
    }
  }
  // Media elements cannot send a header: the token comes in the query.
  HttpReply by_query = studio.get(studio.api("raw", "path=hello.txt&t=" + studio.token()), false);
  EXPECT_EQ(by_query.status, 200);
  EXPECT_EQ(by_query.body, "hello, studio\n");
  EXPECT_EQ(by_query.header("Content-Type"), "text/plain");
  // The false leaves out the token header; without a token in the query either, the request is
  // turned away with 401 before the route answers.
  EXPECT_EQ(studio.get(studio.api("raw", "path=hello.txt"), false).status, 401);
}

TEST(RawRoute, MarkupFilesComeBackAsPlainTextWithTheSafetyHeaders) {
  TestStudio studio("raw_markup");
  const std::string html = "<!doctype html><script>alert(document.cookie)</script>\n";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script><circle r=\"4\"/></svg>\n";
  const std::string xml = "<?xml version=\"1.0\"?><x:html xmlns:x=\"http://www.w3.org/1999/xhtml\"/>\n";
  const std::string gpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk/></gpx>\n";
  studio.scratch().write("ws/page.html", html);
  // The same bytes as page.html under another ending: the two come back with different spellings
  // of the plain type.
  studio.scratch().write("ws/page.xhtml", html);
  studio.scratch().write("ws/drawing.svg", svg);
  studio.scratch().write("ws/data.xml", xml);
  studio.scratch().write("ws/track.gpx", gpx);
  // The sniffer already names .svg and .xhtml files plain text; the others are
  // markup types turned into plain text here.
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  };
  // The charset shows which way a file went: a markup type was replaced by the full plain text
  // type, while a file already sniffed as text/plain keeps the bare one.
  const std::vector<Case> cases = {{"page.html", html, "text/plain; charset=utf-8"},
                                   {"data.xml", xml, "text/plain; charset=utf-8"},
                                   {"track.gpx", gpx, "text/plain; charset=utf-8"},
                                   {"page.xhtml", html, "text/plain"},
                                   {"drawing.svg", svg, "text/plain"}};
  for (const auto& [name, bytes, type] : cases) {
    HttpReply reply = get_raw(studio, name);
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(own_headers(reply), file_headers(type)) << name;
    EXPECT_EQ(reply.body, bytes) << name;
    // A range must not bring the markup type back. Offsets 1 to 4 are four bytes, hence substr(1,
    // 4).
    HttpReply part = get_raw(studio, name, {{"Range", "bytes=1-4"}});
    EXPECT_EQ(own_headers(part), file_headers(type, "bytes 1-4/" + std::to_string(bytes.size()))) << name;
    EXPECT_EQ(part.body, bytes.substr(1, 4)) << name;
  }
}

TEST(RawRoute, LargeFilesStreamByteForByte) {
  TestStudio studio("raw_large");
  // Several streaming blocks and a tail that does not fill one.
  const std::string bytes = generated_bytes(3 * kStreamBlockSize + 12345);
  studio.scratch().write("ws/sub/large.bin", bytes);
  HttpReply whole = get_raw(studio, "sub/large.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(bytes.size()));
  // Compared as a plain truth value, so a failure does not print the whole file.
  EXPECT_TRUE(whole.body == bytes) << "the body differs from the file";

  // The range starts on the last byte of the first block and ends on the second byte of the third,
  // so its length is one block and 3 bytes. It neither starts nor ends on a block boundary and
  // does not fit in a single block.
  const uint64_t start = kStreamBlockSize - 1;
  const uint64_t end = 2 * kStreamBlockSize + 1;
  HttpReply part = get_raw(studio, "sub/large.bin",
                           {{"Range", "bytes=" + std::to_string(start) + "-" + std::to_string(end)}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Range"), "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                              std::to_string(bytes.size()));
  EXPECT_TRUE(part.body == bytes.substr(start, end - start + 1)) << "the range differs from the file";
}

// Counts the entries Linux lists for this process. The listing itself holds a descriptor open, but
// it does so in each call, so two counts can still be compared.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Sends the request for the file and reads until the header has come.
platform::LoopbackConnection start_download(TestStudio& studio, const std::string& path) {
  auto connection = platform::LoopbackConnection::connect(studio.port(), 3000);
  EXPECT_TRUE(connection);
  const std::string request =
      build_request("GET", studio.api("raw", "path=" + query_encode(path)), {{"X-Studio-Token", studio.token()}});
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(connection->send_all(request, 3000));
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto got = connection->receive(64 << 10, 3000);
    // A timeout or a closed connection ends the loop, and the check of the status line below then
    // reports what had arrived.
    if (!got || got->empty()) break;
    head += *got;
  }
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head.substr(0, 200);
  // The connection is handed over still open. Part of the body may have been read together with
  // the header, so what a caller reads next is not the complete body.
  return std::move(*connection);
}

TEST(RawRoute, AbandonedDownloadsCloseTheirFiles) {
  TestStudio studio("raw_abandoned");
  // 256 MiB is far more than the socket buffers hold, so the server is still sending when the
  // client leaves. The file is sparse and takes hardly any disk space.
  studio.scratch().sparse("ws/big.bin", uint64_t{256} << 20);
  // One request before counting lets descriptors opened on first use be part of the starting
  // number.
  ASSERT_EQ(studio.get("/api/ping").status, 200);
  const size_t before = open_descriptors();
  for (int i = 0; i < 8; ++i) {
    platform::LoopbackConnection connection = start_download(studio, "big.bin");
    connection.close();
  }
  // The server notices the closed connections in its own time, so the count is polled until it is
  // back to where it was.
  EXPECT_TRUE(testing::eventually([&] { return open_descriptors() <= before; }, 5000))
      << open_descriptors() << " descriptors open, " << before << " before";
  EXPECT_EQ(studio.get("/api/ping").status, 200);
}

TEST(RawRoute, AFileCutShortWhileSentEndsTheConnection) {
  TestStudio studio("raw_cut");
  const uint64_t size = uint64_t{64} << 20;
  const std::string file = studio.scratch().sparse("ws/shrinking.bin", size);
  platform::LoopbackConnection connection = start_download(studio, "shrinking.bin");
  // The header has already promised 64 MiB when the file shrinks to 1 MiB.
  std::filesystem::resize_file(file, 1 << 20);
  // The declared length can no longer be met: the server must close rather
  // than wait for bytes that will never come.
  const auto start = std::chrono::steady_clock::now();
  // The limit of 128 MiB is twice the declared size, so it cannot be what ends the read.
  auto rest = connection.receive_until_closed(size_t{128} << 20, 8000);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(rest);
  EXPECT_LT(rest->size(), size);
  // Below the 8 seconds the read may take, which tells a close by the server from a read that
  // merely ran out of time.
  EXPECT_LT(waited, std::chrono::seconds(6));
  EXPECT_EQ(studio.get("/api/ping").status, 200);
}

TEST(RawRoute, RefusedPathsAndFiles) {
  TestStudio studio("raw_refused");
  studio.scratch().write("outside.txt", "secret\n");
  // Both links lie inside the workspace but lead out of it, so checking the text of the path would
  // not be enough: it has to be resolved first.
  std::filesystem::create_symlink(studio.scratch().file("outside.txt"), studio.workspace() + "/link.txt");
  std::filesystem::create_directory_symlink(studio.scratch().path(), studio.workspace() + "/up");
  std::filesystem::create_directory(studio.workspace() + "/folder");
  const std::string fifo = studio.workspace() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::string outside = "the path must stay inside the workspace";
  struct Case {
    std::string path;
    std::string error;  // the whole text, or its start when it ends in ": "
  };
  // The outside file is tried by climbing up, by climbing through a subfolder, by its absolute
  // path and through both links. The remaining paths stay inside but name nothing, a pipe or a
  // folder.
  const std::vector<Case> cases = {
      {"../outside.txt", outside},  {"sub/../../outside.txt", outside},
      {studio.scratch().file("outside.txt"), outside},
      {"link.txt", outside},        {"up/outside.txt", outside},
      {"nope.bin", "nope.bin: "},   {"pipe", "pipe is not a regular file"},
      {"folder", "folder is not a regular file"},
  };
  for (const auto& c : cases) {
    // A FIFO must be refused at once, not waited on for a writer.
    HttpReply reply = get_raw(studio, c.path, {{"Range", "bytes=0-"}}, "GET", 3000);
    EXPECT_EQ(reply.status, 400) << c.path;
    // For a missing file the rest of the text is left open, and just the name in front is checked.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(error_of(reply).starts_with(c.error)) << c.path << ": " << error_of(reply);
    } else {
      EXPECT_EQ(error_of(reply), c.error) << c.path;
    }
    // Refusals carry the safety headers too, although their body is JSON and not a file.
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(reply.header("Content-Security-Policy"), "sandbox") << c.path;
    EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.path;
  }

  HttpReply no_path = send_raw(studio.port(), build_request("GET", studio.api("raw"), {{"X-Studio-Token", studio.token()}}));
  EXPECT_EQ(no_path.status, 400);
  EXPECT_EQ(error_of(no_path), "no path given");
  HttpReply no_ws = studio.get("/api/raw?path=hello.txt");
  EXPECT_EQ(error_of(no_ws), "no workspace given");
  // An existing folder is not enough: the workspace must be on the studio's folder list, even for
  // a valid token.
  HttpReply elsewhere = studio.get("/api/raw?ws=/tmp&path=hello.txt");
  EXPECT_EQ(error_of(elsewhere), "/tmp is not on the folder list");
}

// Runs the body on a thread whose file access is that of an ordinary user, so
// that a mode of 000 refuses reads even when the tests run as root. Every
// thread the body starts (the server's) inherits that.
template <class F>
bool run_as_ordinary_user(F&& body) {
  if (::geteuid() != 0) {
    body();
    return true;
  }
  bool ran = false;
  // On Linux these ids belong to a single thread, so the change ends with the worker and the main
  // thread keeps its rights.
  std::thread worker([&] {
    ::setfsgid(65534);
    ::setfsuid(65534);
    // setfsuid does not report failure, but it returns the previous id. A call with -1 changes
    // nothing and so reads back the id now in force.
    if (static_cast<int>(::setfsuid(static_cast<uid_t>(-1))) != 65534) return;
    ran = true;
    body();
  });
  // The join comes before ran is read, and it keeps the captured references valid while the body
  // runs.
  worker.join();
  return ran;
}

TEST(RawRoute, AnUnreadableFileIsNotFound) {
  // The studio is created inside the body, because its threads must inherit the narrowed access.
  const bool ran = run_as_ordinary_user([] {
    TestStudio studio("raw_unreadable");
    const std::string file = studio.scratch().write("ws/locked.bin", "locked");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    HttpReply reply = get_raw(studio, "locked.bin");
    // 404 sets this apart from the refused paths above, which get 400: the file is there and lies
    // inside the workspace, but cannot be opened.
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_of(reply), "the file could not be opened");
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    // A range changes nothing, since the file cannot be opened in either case.
    HttpReply ranged = get_raw(studio, "locked.bin", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(ranged.status, 404);
  });
  if (!ran) GTEST_SKIP() << "file access could not be narrowed on this system";
}

}  // namespace
}  // namespace orv::studio
