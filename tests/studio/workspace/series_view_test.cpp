/*
 * Checks the series answer for an activity file: a list of position fixes and, per measured
 * quantity, a channel of time and value pairs. Most tests write a generated TCX track into a
 * scratch folder, ask for its series through the same path check a request goes through, and
 * compare the answer with the formulas that produced the track. Longer lists are thinned to 5000
 * fixes or 2000 channel points by picking evenly spread positions, which is also tested by itself.
 * The remaining tests separate files that give an empty answer from those that give an error.
 */
#include "studio/workspace/series_view.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/time.hpp"
#include "ingest/activity.hpp"
#include "ingest/activity_file.hpp"
#include "studio/server/request_context.hpp"
#include "studio/structure/media_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// A whole number of seconds, so adding an index stays exact in a double and times can be compared
// with plain equality.
constexpr double kStart = 1709272800;  // 2024-03-01T06:00:00Z

// These formulas give the expected answers, and tcx_track writes the same heart rate and cadence
// formulas out again, so both places must change together. Heart rate runs from 100 to 149 and
// cadence from 70 to 82 before repeating, which makes neighbouring points differ.
double lat_of(size_t i) { return 47.0 + static_cast<double>(i) * 1e-5; }
double lon_of(size_t i) { return 8.0 + static_cast<double>(i) * 2e-5; }
double hr_of(size_t i) { return static_cast<double>(100 + i % 50); }
double cadence_of(size_t i) { return static_cast<double>(70 + i % 13); }

// Selects what each trackpoint carries. An empty initializer gives positions only; a test without
// fixes has to switch position off.
struct TcxPoints {
  bool position = true;
  bool heart_rate = false;
  bool cadence = false;
  bool altitude = false;
  bool distance = false;
};

// A TCX track of n trackpoints one second apart.
std::string tcx_track(size_t n, TcxPoints what) {
  std::string out = "<?xml version=\"1.0\"?>\n<TrainingCenterDatabase><Activities><Activity><Lap><Track>\n";
  for (size_t i = 0; i < n; ++i) {
    out += "<Trackpoint><Time>" + core::format_timestamp(kStart + static_cast<double>(i)) + "</Time>";
    if (what.position) {
      // std::to_string writes six decimals, enough to keep the 1e-5 step between points. Rounding
      // moves a coordinate by at most half of 1e-6, which is why the tests compare positions
      // within 1e-6.
      out += "<Position><LatitudeDegrees>" + std::to_string(lat_of(i)) + "</LatitudeDegrees><LongitudeDegrees>" +
             std::to_string(lon_of(i)) + "</LongitudeDegrees></Position>";
    }
    if (what.altitude) out += "<AltitudeMeters>" + std::to_string(400 + i % 10) + "</AltitudeMeters>";
    if (what.distance) out += "<DistanceMeters>" + std::to_string(i * 3) + "</DistanceMeters>";
    if (what.heart_rate) out += "<HeartRateBpm><Value>" + std::to_string(100 + i % 50) + "</Value></HeartRateBpm>";
    if (what.cadence) out += "<Cadence>" + std::to_string(70 + i % 13) + "</Cadence>";
    out += "</Trackpoint>\n";
  }
  out += "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n";
  return out;
}

// Each test gets a new fixture object. The leading colons reach gtest's namespace, since a plain
// testing inside orv finds orv::testing first.
class SeriesView : public ::testing::Test {
 protected:
  SeriesView() : ws_("series_view") {}
  // Works in two stages, the path parameter and then the series, and an error from the first comes
  // back without the second being called.
  core::Result<core::Json> series(const QueryPairs& pairs) {
    auto path = path_param(RequestContext{pairs, body_});
    if (!path) return core::err(path.error());
    return activity_series(ws_.path(), *path);
  }
  core::Result<core::Json> series(const std::string& path) { return series(QueryPairs{{"path", path}}); }
  // For files that must give an answer. ASSERT macros need a function returning void, so a failure
  // is only recorded here and the test goes on with a default Json.
  core::Json ok(const std::string& path) {
    auto r = series(path);
    EXPECT_TRUE(r) << path << ": " << (r ? "" : r.error());
    return r ? *r : core::Json();
  }

  ScratchFolder ws_;
  core::Json body_;
};

TEST(SeriesThinning, IndicesByPosition) {
  // The arguments are the total, the number to keep, and the first and past-the-end output
  // positions wanted. The expected values fit i * 9999 / 4999 rounded down: 1 gives 2.0002 and so
  // 2, 4998 gives 9996.9998 and so 9996, and 4999 gives exactly 9999.
  auto ten_thousand = index_range_values(10000, 5000, 0, 5000);
  ASSERT_EQ(ten_thousand.size(), 5000u);
  EXPECT_EQ(ten_thousand[0], 0u);
  EXPECT_EQ(ten_thousand[1], 2u);
  EXPECT_EQ(ten_thousand[2], 4u);
  EXPECT_EQ(ten_thousand[4997], 9994u);
  EXPECT_EQ(ten_thousand[4998], 9996u);
  EXPECT_EQ(ten_thousand[4999], 9999u);

  struct Case {
    uint64_t n, k;
    uint64_t left_out;  // the one index missing
  };
  // With one index too many, i * 5000 / 4999 rounds down to i until the last position, which jumps
  // to 5000. So the index dropped is the last but one, and the final point survives.
  for (const Case& c : {Case{5001, 5000, 4999}, Case{2001, 2000, 1999}}) {
    auto kept = index_range_values(c.n, c.k, 0, c.k);
    ASSERT_EQ(kept.size(), c.k);
    for (uint64_t i = 0; i < c.k; ++i) EXPECT_EQ(kept[i], i < c.left_out ? i : i + 1) << c.n << " at " << i;
  }
  // Whatever the total, both ends must be kept and no index may repeat. At 2^40 the product of
  // position and total reaches about 2^51, far beyond 32 bits.
  for (uint64_t n : {2001ull, 3000ull, 4001ull, 123457ull, 1ull << 40}) {
    auto kept = index_range_values(n, 2000, 0, 2000);
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), n - 1);
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_LT(kept[i - 1], kept[i]) << n;
  }
  // A part of the positions, and the degenerate counts, give no surprise.
  EXPECT_EQ(index_range_values(10000, 5000, 4998, 5000), (std::vector<uint64_t>{9996, 9999}));
  EXPECT_TRUE(index_range_values(0, 5000, 0, 5000).empty());
  // Keeping a single index would make the divisor in the spacing formula zero; the first index is
  // expected.
  EXPECT_EQ(index_range_values(7, 1, 0, 1), (std::vector<uint64_t>{0}));
}

TEST_F(SeriesView, FixesUpTo5000AreWholeAndOneMoreLosesTheLastButOne) {
  ws_.write("5000.tcx", tcx_track(5000, {}));
  ws_.write("5001.tcx", tcx_track(5001, {}));

  core::Json whole = ok("5000.tcx");
  ASSERT_EQ(whole["fixes"].size(), 5000u);
  // A track with positions only must still give an object here, not null.
  EXPECT_TRUE(whole["channels"].is_object());
  for (size_t i : {size_t{0}, size_t{1}, size_t{2500}, size_t{4999}}) {
    const auto& fix = whole["fixes"][i];
    ASSERT_EQ(fix.size(), 3u);
    EXPECT_EQ(fix[0].get<double>(), kStart + static_cast<double>(i));
    EXPECT_NEAR(fix[1].get<double>(), lat_of(i), 1e-6);
    EXPECT_NEAR(fix[2].get<double>(), lon_of(i), 1e-6);
  }

  core::Json thinned = ok("5001.tcx");
  const auto& fixes = thinned["fixes"];
  ASSERT_EQ(fixes.size(), 5000u);
  for (size_t i = 0; i < 5000; ++i) {
    // The last entry holds trackpoint 5000, so trackpoint 4999 is the one missing.
    double expected = kStart + static_cast<double>(i < 4999 ? i : 5000);
    ASSERT_EQ(fixes[i][0].get<double>(), expected) << i;
  }
}

TEST_F(SeriesView, ChannelsUpTo2000PointsAreWholeAndOneMoreLosesTheLastButOne) {
  TcxPoints what{.position = true, .heart_rate = true, .cadence = true};
  ws_.write("2000.tcx", tcx_track(2000, what));
  ws_.write("2001.tcx", tcx_track(2001, what));

  core::Json whole = ok("2000.tcx");
  ASSERT_TRUE(whole["channels"].contains("heart_rate"));
  ASSERT_TRUE(whole["channels"].contains("cadence"));
  // The limit applies to each channel by itself: both hold 2000 points in one answer.
  for (const char* name : {"heart_rate", "cadence"}) {
    const auto& points = whole["channels"][name];
    ASSERT_EQ(points.size(), 2000u) << name;
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(points[i][0].get<double>(), kStart + static_cast<double>(i));
  }

  core::Json thinned = ok("2001.tcx");
  // 2001 fixes are below the fix limit.
  EXPECT_EQ(thinned["fixes"].size(), 2001u);
  for (const char* name : {"heart_rate", "cadence"}) {
    const auto& points = thinned["channels"][name];
    ASSERT_EQ(points.size(), 2000u) << name;
    for (size_t i = 0; i < 2000; ++i) {
      size_t source = i < 1999 ? i : 2000;
      ASSERT_EQ(points[i].size(), 2u);
      ASSERT_EQ(points[i][0].get<double>(), kStart + static_cast<double>(source)) << name << " " << i;
      // Trackpoint 2000 has heart rate 100 and cadence 81, while the dropped 1999 has 149 and 80,
      // so a time paired with its neighbour's value would show up.
      double value = std::string(name) == "heart_rate" ? hr_of(source) : cadence_of(source);
      ASSERT_EQ(points[i][1].get<double>(), value) << name << " " << i;
    }
  }
}

TEST_F(SeriesView, LongChannelKeepsFirstAndLast) {
  // Without positions the fixes are an empty list, yet the channel is still filled and thinned.
  // The last heart rate is 102, as 7002 % 50 is 2.
  ws_.write("long.tcx", tcx_track(7003, {.position = false, .heart_rate = true}));
  core::Json answer = ok("long.tcx");
  EXPECT_TRUE(answer["fixes"].empty());
  const auto& points = answer["channels"]["heart_rate"];
  ASSERT_EQ(points.size(), 2000u);
  EXPECT_EQ(points.front()[0].get<double>(), kStart);
  EXPECT_EQ(points.back()[0].get<double>(), kStart + 7002);
  EXPECT_EQ(points.back()[1].get<double>(), hr_of(7002));
}

TEST_F(SeriesView, ChannelsInAlphabeticalOrder) {
  // By code the quantities run altitude, heart_rate, cadence, distance.
  ws_.write("all.tcx", tcx_track(3, {.heart_rate = true, .cadence = true, .altitude = true, .distance = true}));
  core::Json answer = ok("all.tcx");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer["channels"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"altitude", "cadence", "distance", "heart_rate"}));
  std::string text = core::write_json(answer);
  // rfind with start position 0 can only match at the very beginning, so this is a prefix test. It
  // also fixes that channels come before fixes and that times and values are written as doubles.
  EXPECT_EQ(text.rfind(R"({"channels":{"altitude":[[1709272800.0,400.0],)", 0), 0u) << text.substr(0, 80);
  EXPECT_LT(text.find("\"cadence\""), text.find("\"distance\""));
  EXPECT_LT(text.find("\"distance\""), text.find("\"heart_rate\""));
  EXPECT_LT(text.find("\"heart_rate\""), text.find("\"fixes\""));
}

TEST_F(SeriesView, FilesOfOtherKindsGiveEmptyLists) {
  ws_.write("notes.txt", "just a note\n");
  ws_.write("photo.png", std::string("\x89PNG\r\n\x1A\n", 8) + "broken");
  ws_.write("tone.wav", testing::wave_file(testing::wave_fmt_body(1, 1, 8000, 16), std::string(4, '\0')));
  // Named like an activity but not one by its bytes.
  ws_.write("fake.gpx", std::string("\x00\x01\x02", 3));
  // A file that is not an activity counts as a success with nothing in it, not as an error, and
  // both members are still present.
  for (const char* path : {"notes.txt", "photo.png", "tone.wav", "fake.gpx"}) {
    core::Json answer = ok(path);
    EXPECT_EQ(core::write_json(answer), R"({"channels":{},"fixes":[]})") << path;
  }
}

TEST_F(SeriesView, DecoderFailuresGiveItsTextAndNoAnswer) {
  // Recognised as an activity but without a single trackpoint, this is an error, unlike the files
  // of other kinds, which give an empty answer.
  ws_.write("empty.tcx", "<TrainingCenterDatabase></TrainingCenterDatabase>");
  auto empty = series("empty.tcx");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), ingest::format_ingest_error(
                               ingest::IngestError::in_file("empty.tcx", ingest::IngestError::no_data())));

  // The text breaks off inside an open Time element, and the file sits in a subfolder so that name
  // and path differ.
  ws_.write("sub/broken.tcx", "<TrainingCenterDatabase><Trackpoint><Time>");
  auto broken = series("sub/broken.tcx");
  ASSERT_FALSE(broken);
  // The decoder is given the file's name, not its path.
  EXPECT_EQ(broken.error().rfind("broken.tcx: ", 0), 0u) << broken.error();
}

TEST_F(SeriesView, FileAboveTheLimitIsNotRead) {
  // A FIT header, then a hole up to one byte past 512 MiB: no room taken.
  std::string full = ws_.write("huge.fit", std::string("\x0E\x10\x00\x00\x00\x00\x00\x00.FIT\x00\x00", 14));
  // Growing the file after the write keeps the header at its start, so the size is what gets it
  // refused. The expected text is tied to the limit: changing kActivityFileLimit means changing
  // the message too.
  std::filesystem::resize_file(full, ingest::kActivityFileLimit + 1);
  auto r = series("huge.fit");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "larger than 512 MiB; the file is not read");
}

TEST_F(SeriesView, FailuresBeforeAnyRead) {
  auto none = series(QueryPairs{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no path given");
  // One path climbs out with dots, the other is absolute; both must give the same message.
  for (const char* path : {"../x.tcx", "/etc/hosts"}) {
    auto r = series(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "the path must stay inside the workspace");
  }
  auto missing = series("gone.tcx");
  ASSERT_FALSE(missing);
  // Only the file name is looked for, which leaves the rest of the wording open.
  EXPECT_NE(missing.error().find("gone.tcx"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orv::studio
