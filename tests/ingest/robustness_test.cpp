// Damaged files: every mutation of a good file either decodes or gives an
// error naming the file; nothing crashes, hangs or reads outside the bytes
// (run under the sanitizer build to see the last).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ingest/activity.hpp"
#include "ingest/fit/fit_writer.hpp"

using namespace orv::ingest;
using namespace orv::ingest::testing;

namespace {

// Builds one good FIT file and three good XML documents, damages them with seeded random edits and
// with cuts at each length, and passes each result through read_activity. In the FIT file each
// definition is written before the data that uses its local type, and the values follow the field
// order, with the developer value last. survive holds the rule for both outcomes: a decoded
// activity or a named error. Both tests first require the undamaged input to decode, since
// otherwise the damaged copies would exercise little beyond the first error.
std::string good_fit() {
  FitWriter w(14);
  w.define(0, 0, {{1, 2, 0x84}, {2, 2, 0x84}});
  w.data(0, {uint64_t{1}, uint64_t{3121}});
  w.define(3, 206, {{0, 1, 0x02}, {1, 1, 0x02}, {2, 1, 0x02}, {3, 8, 0x07}, {6, 1, 0x02}});
  w.data(3, {uint64_t{0}, uint64_t{0}, uint64_t{0x84}, std::string("power"), uint64_t{1}});
  w.define(1, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {3, 1, 0x02}, {78, 4, 0x86}}, {{0, 2, 0}});
  w.define(2, 23, {{1, 1, 0x02}, {25, 1, 0x00}});
  for (uint32_t i = 0; i < 20; ++i) {
    w.data(1, {uint64_t{1000 + i}, s32(536870912 + int32_t(i)), s32(-1073741824), uint64_t{130}, uint64_t{3000},
               uint64_t{200 + i}});
    w.compressed(1, static_cast<uint8_t>(i), {uint64_t{0}, uint64_t{0}, uint64_t{0}, uint64_t{131}, uint64_t{2600},
                                              uint64_t{0}});
  }
  w.data(2, {uint64_t{120}, uint64_t{1}});
  auto v = w.finish();
  return std::string(v.begin(), v.end());
}

// The order must match the file names in MutatedXmlFiles. The last document ends with a DOCTYPE
// whose comment contains "]>", which must not be taken for the end of the declaration.
const char* kXml[] = {
    "<?xml version=\"1.0\"?><gpx creator=\"Garmin\"><trk><name>a&amp;b</name><trkseg><trkpt lat=\"1.5\" "
    "lon=\"2.5\"><ele>3</ele><time>2024-03-01T06:00:00Z</time><extensions><hr>140</hr></extensions></trkpt>"
    "</trkseg></trk></gpx>",
    "<TrainingCenterDatabase><Activities><Activity><Id>x</Id><Lap><Track><Trackpoint><Time>2024-03-01T06:00:00Z"
    "</Time><Position><LatitudeDegrees>1</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position>"
    "<HeartRateBpm><Value>99</Value></HeartRateBpm></Trackpoint></Track></Lap></Activity></Activities>"
    "</TrainingCenterDatabase>",
    "<kml><Document><name>t</name><Placemark><TimeStamp><when>2024-03-01T06:00:00Z</when></TimeStamp><Point>"
    "<coordinates>13.4,52.5,34</coordinates></Point></Placemark><Placemark><gx:Track><when>2024-03-01T06:00:01Z"
    "</when><gx:coord>13 52 1</gx:coord></gx:Track></Placemark></Document></kml><!DOCTYPE x [<!-- ]> -->]>",
};

std::string mutate(std::string s, std::mt19937& rng) {
  // The zero case avoids a modulo by zero; otherwise the result lies in 0 to n - 1.
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    switch (pick(5)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
        break;
      case 2:
        // The new size is at most the old one, so this only cuts the tail, possibly down to
        // nothing.
        s.resize(pick(s.size() + 1));
        break;
      case 3:
        // The literal has 13 characters plus its terminator, so index 13 inserts a NUL byte.
        s.insert(pick(s.size() + 1), 1, "<>&;/'\"\xFF\x80!?[]"[pick(14)]);
        break;
      default:
        if (s.size() > 2) {
          size_t at = pick(s.size() - 1);
          // The count is at most size - at - 1, so the last byte stays: with size 10 and at 8,
          // just byte 8 is erased.
          s.erase(at, 1 + pick(std::min<size_t>(8, s.size() - at - 1)));
        }
        break;
    }
  }
  return s;
}

void survive(const std::string& name, const std::string& bytes) {
  ActivityResult r = read_activity(name, bytes);
  if (r) {
    EXPECT_EQ(r->byte_length, bytes.size());
    // Neighbouring fixes must differ in time even after damage. Starting at 1 also covers an empty
    // list without subtracting from its size.
    for (size_t i = 1; i < r->fixes.size(); ++i) EXPECT_FALSE(r->fixes[i].time == r->fixes[i - 1].time);
  } else {
    std::string text = format_ingest_error(r.error());
    EXPECT_FALSE(text.empty());
    // Searching backwards from position 0 can match only there, so this is a prefix test.
    EXPECT_EQ(text.rfind(name + ": ", 0), 0u) << text;
  }
}

}  // namespace

TEST(Robustness, MutatedFitFiles) {
  std::mt19937 rng(7);
  std::string fit = good_fit();
  survive("ride.fit", fit);
  ASSERT_TRUE(read_activity("ride.fit", fit));
  for (int i = 0; i < 3000; ++i) survive("ride.fit", mutate(fit, rng));
  // Each proper prefix is tried, from the empty file to one byte short.
  for (size_t n = 0; n < fit.size(); ++n) survive("ride.fit", fit.substr(0, n));
}

TEST(Robustness, MutatedXmlFiles) {
  std::mt19937 rng(11);
  const char* names[] = {"a.gpx", "a.tcx", "a.kml"};
  for (int k = 0; k < 3; ++k) {
    std::string doc = kXml[k];
    // The streamed message is evaluated only if the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(read_activity(names[k], doc)) << format_ingest_error(read_activity(names[k], doc).error());
    for (int i = 0; i < 2000; ++i) survive(names[k], mutate(doc, rng));
    for (size_t n = 0; n < doc.size(); ++n) survive(names[k], doc.substr(0, n));
  }
}
