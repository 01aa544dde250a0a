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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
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

// Swaps two names with renameat2(RENAME_EXCHANGE) until told to stop, with
// `pause` between swaps.
class Swapper {
 public:
  Swapper(std::string a, std::string b, std::chrono::microseconds pause = {}) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this, pause] {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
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

// The first `seconds` of a 16-bit mono WAV with a plain 44-byte header.
std::string wav_start(const std::string& wav, uint32_t rate, uint32_t seconds) {
  const uint32_t bytes = rate * 2 * seconds;
  auto le32 = [](uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  return wav.substr(0, 4) + le32(36 + bytes) + wav.substr(8, 32) + le32(bytes) + wav.substr(44, bytes);
}

// The claim test's reads race the same way: the sample workspace's claimed
// recording asked again and again (each round supplies a new radius, so the
// geocode run reads the catalogues and the grid record afresh) while
// `catalogues/` or `grid/` is swapped for a link to a folder outside holding
// a catalogue with a marker title, or a record whose unreadable line says
// where it was read.
TEST(ConfinementRace, TheClaimTestReadsNoOutsideCatalogueOrRecord) {
  TestStudio studio("claim_race");
  const std::string ws = studio.workspace();
  const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
  for (const char* file : {"catalogues/grid.ttl", "grid/ce-2026-11-15.csv"}) {
    std::filesystem::create_directories(std::filesystem::path(ws + "/" + file).parent_path());
    std::filesystem::copy_file(examples + "/" + file, ws + "/" + file);
  }
  // Its first 10 s still follow the record from 08:00:00.350 (the grid system
  // reads "band"), and make a round several times quicker than the whole three minutes.
  const std::string wav = testing::read_file_text(examples + "/recordings/grid-hum.wav");
  ASSERT_EQ(wav.substr(36, 4), "data");
  std::filesystem::create_directories(ws + "/recordings");
  std::ofstream(ws + "/recordings/grid-hum.wav", std::ios::binary) << wav_start(wav, 8000, 10);
  constexpr std::string_view kTitle = "OUTSIDE MARKER TITLE";
  constexpr std::string_view kLine = "line 31337";
  std::string catalogue = testing::read_file_text(ws + "/catalogues/grid.ttl");
  const std::string inside_title = "Continental Europe grid frequency, 15 November 2026 (synthetic)";
  catalogue.replace(catalogue.find(inside_title), inside_title.size(), kTitle);
  studio.scratch().write("outside/catalogues/grid.ttl", catalogue);
  std::string record = "timestamp,frequency_hz\n";
  for (int line = 2; line < 31337; ++line) record += "#\n";
  record += "outside,50\n";
  studio.scratch().write("outside/grid/ce-2026-11-15.csv", record);
  // Names beginning with '.' are neither walked for catalogues nor listed.
  std::filesystem::create_directory_symlink(studio.scratch().file("outside/catalogues"), ws + "/.away-catalogues");
  std::filesystem::create_directory_symlink(studio.scratch().file("outside/grid"), ws + "/.away-grid");

  const std::string record_target = studio.api("record", "path=" + query_encode("recordings/grid-hum.wav"));
  // The geocode run once it is no longer running, or nothing after 60 s.
  auto settled = [&]() -> std::optional<std::string> {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      HttpReply reply = studio.get(record_target);
      auto json = core::parse_json(reply.body);
      if (reply.status == 200 && json) {
        for (const core::Json& run : (*json)["runs"])
          if (run["reader"] == "geocode" && run["status"] != "running") return reply.body;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  };

  auto supply = [&](const char* slot, const std::string& value) {
    const std::string body = R"({"path":"recordings/grid-hum.wav","slot":")" + std::string(slot) +
                             R"(","value":")" + value + R"("})";
    return studio.post(studio.api("supply"), body).status == 200;
  };
  ASSERT_TRUE(supply("claim.place", "51.0535, 13.7416"));
  ASSERT_TRUE(supply("claim.from", "2026-11-15T07:30:00Z"));
  ASSERT_TRUE(supply("claim.to", "2026-11-15T08:30:00Z"));

  // Calm: the inside catalogue is read, and so is the inside record (ten
  // seconds of hum are too few for a band, so the grid system is measured
  // but undecided rather than a gap).
  ASSERT_TRUE(supply("claim.radius_m", "250"));
  std::optional<std::string> calm = settled();
  ASSERT_TRUE(calm);
  EXPECT_NE(calm->find(inside_title), std::string::npos) << calm->substr(0, 400);
  EXPECT_EQ(calm->find(": dataset_gap"), std::string::npos) << *calm;

  // Bounded in count and in time (within the suite's per-test limit, also
  // under the sanitizers); each folder is raced in its own half. With reads by
  // name a fifth of the rounds answered from outside, so a few hundred rounds
  // show a leak; a pause between swaps leaves that rate as it is and the cores
  // to the runs.
  constexpr int kRounds = 1000;
  int radius = 300, rounds = 0, leaks = 0;
  for (const char* folder : {"catalogues", "grid"}) {
    Swapper swapper(ws + "/" + folder, ws + "/.away-" + folder, std::chrono::microseconds(100));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const int leaks_before = leaks;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline && leaks - leaks_before <= 5;
         ++round) {
      ASSERT_TRUE(supply("claim.radius_m", std::to_string(++radius)));
      std::optional<std::string> body = settled();
      ASSERT_TRUE(body) << folder << ": the geocode run did not settle";
      ++rounds;
      if (body->find(kTitle) != std::string::npos || body->find(kLine) != std::string::npos) {
        ++leaks;
        const size_t at = std::min(body->find(kTitle), body->find(kLine));
        ADD_FAILURE() << folder << " answered from outside: " << body->substr(at > 200 ? at - 200 : 0, 400);
      }
    }
    swapper.stop();
    EXPECT_GT(swapper.swaps(), 0u);
    std::printf("%s: %d rounds so far, %llu swaps\n", folder, rounds, static_cast<unsigned long long>(swapper.swaps()));
  }
  EXPECT_EQ(leaks, 0);
}

}  // namespace
}  // namespace orv::studio
