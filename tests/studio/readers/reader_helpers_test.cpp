/*
 * Checks three helpers: one reads a lower and upper bound out of JSON, one tells whether an audio
 * format id can be decoded, and one copies a Source. The band cases run through both core::Json
 * and core::OrderedJson, so the two tree types have to give the same answer. No state passes from
 * one test to the next.
 */
#include "studio/readers/reader_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv::studio {
namespace {

using Pair = std::optional<std::pair<double, double>>;

// An object gives its band through lower and upper or through lo and hi, never one key from each
// pair, and an array through its first two numbers. The text "1" spoils lower/upper in the fifth
// case, so lo/hi supplies 3 and 4. Bounds are not sorted: 5 and 1 come back as 5 and 1.
TEST(BandFromJson, ReadsTheThreeFormsAndNothingElse) {
  struct Case {
    const char* json;
    Pair want;
  };
  const Case cases[] = {
      {R"({"lower": 1, "upper": 2})", std::pair{1.0, 2.0}},
      {R"({"lo": 1, "hi": 2.0})", std::pair{1.0, 2.0}},
      {"[1, 2, 3]", std::pair{1.0, 2.0}},
      {R"({"lower": 5, "upper": 1})", std::pair{5.0, 1.0}},
      {R"({"lower": "1", "upper": 2, "lo": 3, "hi": 4})", std::pair{3.0, 4.0}},
      {R"({"lower": 1, "hi": 2})", std::nullopt},
      {R"({"lower": null, "upper": 2})", std::nullopt},
      {"[1]", std::nullopt},
      {R"(["1", 2])", std::nullopt},
      {"null", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(band_from_json(core::Json::parse(c.json)), c.want) << c.json;
    EXPECT_EQ(band_from_json(core::OrderedJson::parse(c.json)), c.want) << c.json;
  }
}

// Only a tree built in memory can hold these (a JSON text cannot).
TEST(BandFromJson, RefusesNumbersThatAreNotFinite) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  for (auto [lower, upper] : {std::pair{nan, 1.0}, std::pair{1.0, inf}, std::pair{-inf, 0.0}, std::pair{nan, nan}}) {
    EXPECT_EQ(band_from_json(core::Json{{"lower", lower}, {"upper", upper}}), std::nullopt) << lower << " " << upper;
    EXPECT_EQ(band_from_json(core::OrderedJson{{"lower", lower}, {"upper", upper}}), std::nullopt);
    EXPECT_EQ(band_from_json(core::Json{{"lo", lower}, {"hi", upper}}), std::nullopt);
    EXPECT_EQ(band_from_json(core::Json::array({lower, upper})), std::nullopt);
  }
  // A pair that is not finite is no pair, so the other one is read.
  EXPECT_EQ(band_from_json(core::Json{{"lower", nan}, {"upper", 1.0}, {"lo", 3.0}, {"hi", 4.0}}), (Pair{{3.0, 4.0}}));
}

TEST(DecodableAudioFormat, ExactlyTheListedIds) {
  for (const char* id : {"wav", "flac", "mp3", "ogg", "m4a", "mp4", "mov", "aac"})
    EXPECT_TRUE(is_decodable_audio_format(id)) << id;
  // Ids are matched exactly, so upper case, a longer word such as "wave" or a trailing blank makes
  // a different id.
  for (const char* id : {"WAV", "mkv", "webm", "avi", "", "wave", "mp4 "})
    EXPECT_FALSE(is_decodable_audio_format(id)) << id;
}

TEST(CloneSource, KeepsVariantAndFields) {
  const Source sources[] = {BytesSource{3, 9, std::nullopt}, BytesSource{0, 1, "label"}, PartSource{4},
                            TimeSource{0.5, 2}, SlotSource{"imprint.mains_hum"},
                            ExternalSource{"grid", "urn:x-orv:grid"}, ExternalSource{"plain", std::nullopt}};
  for (const auto& s : sources) {
    Source copy = clone_source(s);
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy.index(), s.index());
  }
}

}  // namespace
}  // namespace orv::studio
