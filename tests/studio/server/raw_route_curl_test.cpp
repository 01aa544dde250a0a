// GET raw against curl, a client that checks the framing itself: a file of
// several MiB whole, in ranges, over one kept-alive connection and over HTTP/1.0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::Child;
using testing::TestStudio;

// Downloads one generated file from a TestStudio with the installed curl and compares what curl
// saved with the bytes in memory. SetUp finds curl, writes the file and builds the address; run
// then starts curl and returns its -w text, which carries the status codes. Without curl on PATH
// the tests are skipped.
std::optional<std::string> find_curl() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // Empty and relative PATH entries are passed over, so the result is an absolute path.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir + "/curl";
    if (auto info = platform::stat_path(candidate); info && info->executable) return candidate;
  }
  return std::nullopt;
}

std::string generated_bytes(size_t size) {
  std::string out(size, '\0');
  // A fixed start gives the same bytes on each run. It must not be 0, because shifts and XOR would
  // keep it 0.
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return out;
}

class RawCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_ = find_curl();
    if (!curl_) GTEST_SKIP() << "curl is not installed";
    // 5 MiB and 777 bytes, 5243657 in all, so the size is no round number of blocks.
    bytes_ = generated_bytes((size_t{5} << 20) + 777);
    studio_.scratch().write("ws/clip.bin", bytes_);
    url_ = "http://127.0.0.1:" + std::to_string(studio_.port()) +
           studio_.api("raw", "path=clip.bin&t=" + studio_.token());
  }

  // Runs curl with the arguments and gives what -w wrote, or the failure.
  std::string run(std::vector<std::string> args) {
    // Silences the progress meter but keeps error messages.
    args.insert(args.begin(), {"-s", "-S"});
    Child child(*curl_, args, {});
    EXPECT_TRUE(child.started());
    // Reading first keeps curl from blocking on a full pipe while the test waits for its exit.
    std::string out = child.read_rest(30000);
    EXPECT_EQ(child.wait_exit(30000), 0) << out;
    return out;
  }

  std::string out(std::string_view name) const { return studio_.scratch().file(name); }

  TestStudio studio_{"raw_curl"};
  std::optional<std::string> curl_;
  std::string bytes_;
  std::string url_;
};

TEST_F(RawCurl, WholeFileAndRangesMatchTheFile) {
  EXPECT_EQ(run({"-o", out("whole"), "-w", "%{http_code}", url_}), "200");
  EXPECT_TRUE(testing::read_file_text(out("whole")) == bytes_);

  EXPECT_EQ(run({"--range", "1000-4000000", "-o", out("part"), "-w", "%{http_code}", url_}), "206");
  // Both ends of a range are included, hence the + 1: 3999001 bytes.
  EXPECT_TRUE(testing::read_file_text(out("part")) == bytes_.substr(1000, 4000000 - 1000 + 1));

  EXPECT_EQ(run({"--range", "-4", "-o", out("tail"), "-w", "%{http_code}", url_}), "206");
  EXPECT_EQ(testing::read_file_text(out("tail")), bytes_.substr(bytes_.size() - 4));

  // The last byte sits at size - 1, so a range from size onwards has nothing to send.
  const std::string past = std::to_string(bytes_.size()) + "-";
  EXPECT_EQ(run({"--range", past, "-o", out("none"), "-w", "%{http_code}", url_}), "416");
  EXPECT_EQ(testing::read_file_text(out("none")), "");
}

TEST_F(RawCurl, OneConnectionCarriesSeveralAnswers) {
  // The second transfer reuses the connection once the first body has ended at its length.
  const std::string written =
      run({"--range", "7-8", "-w", "%{http_code}:%{num_connects} ", "-o", out("a"), url_, "-o", out("b"), url_});
  // The number after each status counts new connections: one for the first transfer, none for the
  // second.
  EXPECT_EQ(written, "206:1 206:0 ");
  EXPECT_EQ(testing::read_file_text(out("a")), bytes_.substr(7, 2));
  EXPECT_EQ(testing::read_file_text(out("b")), bytes_.substr(7, 2));
}

TEST_F(RawCurl, Http10GetsTheWholeFile) {
  EXPECT_EQ(run({"--http1.0", "-o", out("old"), "-w", "%{http_code}", url_}), "200");
  EXPECT_TRUE(testing::read_file_text(out("old")) == bytes_);
}

}  // namespace
}  // namespace orv::studio
