#include "studio/readers/reader_helpers.hpp"

#include <gtest/gtest.h>

namespace orv::studio {
namespace {

using Pair = std::optional<std::pair<double, double>>;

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

TEST(DecodableAudioFormat, ExactlyTheListedIds) {
  for (const char* id : {"wav", "flac", "mp3", "ogg", "m4a", "mp4", "mov", "aac"})
    EXPECT_TRUE(is_decodable_audio_format(id)) << id;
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
