// A folder of the workspace swapped for a link to an outside folder, over and
// over, while the routes that open workspace files are asked for a file in it.
// Whatever the timing, no answer carries a byte of the outside file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/sha256.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::HttpReply;
using testing::query_encode;
using testing::TestStudio;

// One track of two points; the name and the first latitude tell the two apart.
std::string track(std::string_view name, std::string_view lat) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"orv\"><trk><name>" + std::string(name) +
         "</name><trkseg><trkpt lat=\"" + std::string(lat) +
         "\" lon=\"20.5\"><time>2024-01-01T00:00:00Z</time></trkpt><trkpt lat=\"10.75\" lon=\"20.75\">"
         "<time>2024-01-01T00:01:00Z</time></trkpt></trkseg></trk></gpx>\n";
}

// Swaps two names with renameat2(RENAME_EXCHANGE) until told to stop.
class Swapper {
 public:
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed))
        if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
    });
  }
  ~Swapper() { stop(); }
  // Stops and leaves the names as they began.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    if (swaps_ % 2 == 1) ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
  }
  uint64_t swaps() const { return swaps_; }

 private:
  std::string a_, b_;
  std::atomic<bool> stop_{false};
  uint64_t swaps_ = 0;
  std::thread thread_;
};

TEST(ConfinementRace, NoRouteAnswersOutsideBytes) {
  TestStudio studio("confinement_race");
  const std::string inside = track("INSIDE_", "10.25");
  const std::string outside = track("OUTSIDE", "77.25");
  ASSERT_EQ(inside.size(), outside.size());
  const std::string outside_digest = core::sha256_hex(outside);

  const std::string ws = studio.workspace();
  std::filesystem::create_directories(ws + "/d");
  studio.scratch().write("outside/ride.gpx", outside);
  std::ofstream(ws + "/d/ride.gpx", std::ios::binary) << inside;
  ASSERT_EQ(testing::read_file_text(ws + "/d/ride.gpx"), inside);
  // A name beginning with '.' stays off the file list.
  std::filesystem::create_directory_symlink(studio.scratch().file("outside"), ws + "/.away");

  // Each route asked once before the race: the answers to expect from inside.
  const std::string q = "path=" + query_encode("d/ride.gpx");
  const std::vector<std::string> targets = {studio.api("raw", q), studio.api("bytes", q + "&len=4096"),
                                            studio.api("record", q), studio.api("structure", q),
                                            studio.api("series", q), studio.api("export/prov.trig", q),
                                            studio.api("export/records.json")};
  for (const auto& target : targets) {
    HttpReply calm = studio.get(target);
    ASSERT_EQ(calm.status, 200) << target << ": " << calm.body;
    EXPECT_EQ(calm.body.find("OUTSIDE"), std::string::npos);
  }

  Swapper swapper(ws + "/d", ws + "/.away");
  // Bounded in count and in time; the swaps run as fast as they can meanwhile.
  constexpr int kRounds = 500;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int answered = 0, leaks = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    for (const auto& target : targets) {
      HttpReply reply = studio.get(target);
      if (reply.status != 200) continue;
      ++answered;
      const bool leaked = reply.body.find("OUTSIDE") != std::string::npos ||
                          reply.body.find("77.25") != std::string::npos ||
                          reply.body.find(outside_digest) != std::string::npos;
      if (leaked) {
        ++leaks;
        ADD_FAILURE() << target << " answered from outside: " << reply.body.substr(0, 200);
      }
      if (leaks > 5) break;
    }
    if (leaks > 5) break;
  }
  swapper.stop();
  EXPECT_EQ(leaks, 0);
  EXPECT_GT(swapper.swaps(), 0u);
  EXPECT_GT(answered, 0);
  std::printf("%d answers, %llu swaps\n", answered, static_cast<unsigned long long>(swapper.swaps()));
  // Links that stay inside the workspace still work.
  std::filesystem::create_directory_symlink(ws + "/d", ws + "/same");
  HttpReply through_link = studio.get(studio.api("raw", "path=" + query_encode("same/ride.gpx")));
  EXPECT_EQ(through_link.status, 200);
  EXPECT_EQ(through_link.body, inside);
}

}  // namespace
}  // namespace orv::studio
