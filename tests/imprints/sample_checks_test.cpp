// Audio holding samples that are not finite numbers: the noise floor, bandwidth and stereo
// field cannot read it, and say so rather than showing NaN or infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

#include "core/json.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/report.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kRate = 48000;

// Twelve seconds of two microphones' worth of noise: every test reads it when it is clean.
DecodedAudio stereo_noise() {
  const auto shared = synth::noise(12 * 48000, 0.05, 1);
  std::vector<float> left = shared, right = shared;
  const auto a = synth::noise(shared.size(), 0.02, 2), b = synth::noise(shared.size(), 0.02, 3);
  for (size_t i = 0; i < shared.size(); ++i) {
    left[i] += a[i];
    right[i] += b[i];
  }
  return synth::audio({left, right}, kRate);
}

void expect_unmet(const ImprintFinding& f, const std::string& count, const std::string& what) {
  EXPECT_EQ(f.outcome, ImprintOutcome::PreconditionUnmet) << what << ": " << f.detail;
  EXPECT_EQ(f.reading, ImprintReading::Open) << what;
  EXPECT_EQ(f.detail, "the audio holds " + count + " samples that are not finite numbers") << what;
  EXPECT_TRUE(f.measures.empty()) << what;
  EXPECT_EQ(f.depth, 0u) << what;
}

bool shows_not_a_number(const std::string& text) {
  static const std::regex words(R"(\b(NaN|nan|inf|null)\b)");
  return std::regex_search(text, words);
}

TEST(SampleChecks, CountsPerChannelAndInTheFirstTwo) {
  const auto counted = count_non_finite({{1, kInf, 2}, {kNaN, -kInf, 0}, {kNaN, 3, 4}});
  EXPECT_EQ(counted.all, 4u);
  EXPECT_EQ(counted.first_two, 3u);
  EXPECT_EQ(count_non_finite(std::vector<std::vector<float>>{}).all, 0u);
  const std::vector<float> finite{std::numeric_limits<float>::max(), -0.0f, std::numeric_limits<float>::denorm_min()};
  EXPECT_EQ(count_non_finite(std::span<const float>(finite)), 0u);
}

// One +inf sample, one NaN, and several: each of the three tests is unmet, through the report
// and called alone, and the report's text shows no number that is not one.
TEST(SampleChecks, TheThreeSpectralTestsAreUnmet) {
  const DecodedAudio clean = stereo_noise();
  const ImprintReport reference = analyse_audio_imprints(clean, "clean.wav", std::nullopt, {});
  for (size_t i : {0, 1, 3}) ASSERT_EQ(reference.findings[i].outcome, ImprintOutcome::Reading) << i;

  struct Case {
    const char* what;
    std::vector<std::pair<size_t, float>> left;   // position, value
    std::vector<std::pair<size_t, float>> right;
    std::string count;
  } cases[] = {
      {"one +inf", {{6 * 48000, kInf}}, {}, "1"},
      {"one NaN", {}, {{6 * 48000 + 17, kNaN}}, "1"},
      {"-inf and NaN in both channels at one place", {{100, -kInf}}, {{100, kNaN}}, "2"},
      {"in the last sample, past every whole segment", {{12 * 48000 - 1, kInf}}, {}, "1"},
  };
  for (const Case& c : cases) {
    DecodedAudio a = clean;
    for (auto [at, v] : c.left) a.channels[0][at] = v;
    for (auto [at, v] : c.right) a.channels[1][at] = v;
    const ImprintReport r = analyse_audio_imprints(a, "x.wav", std::nullopt, {});
    expect_unmet(r.findings[0], c.count, std::string(c.what) + " (noise floor)");
    expect_unmet(r.findings[1], c.count, std::string(c.what) + " (bandwidth)");
    expect_unmet(r.findings[3], c.count, std::string(c.what) + " (stereo field)");
    // The hum tracker keeps its own rule: frames holding such samples keep no point.
    EXPECT_NE(r.findings[2].outcome, ImprintOutcome::PreconditionUnmet) << c.what;
    const std::string text = core::write_json(report_to_json(r));
    EXPECT_FALSE(shows_not_a_number(text)) << c.what << ": " << text;

    // Called alone, each test counts for itself.
    expect_unmet(noise_floor_finding(a, {}), c.count, std::string(c.what) + " (floor alone)");
    expect_unmet(stereo_field_finding(a, {}), c.count, std::string(c.what) + " (stereo alone)");
    const std::vector<float> mono = mix_to_mono(a.channels);
    expect_unmet(bandwidth_finding(mono, kRate, {}), "1", std::string(c.what) + " (bandwidth of the mix)");
  }
}

TEST(SampleChecks, TheStereoTestCountsOnlyTheChannelsItReads) {
  DecodedAudio a = stereo_noise();
  a.channels.push_back(std::vector<float>(a.channels[0].size(), 0.0f));
  a.channels[2][5] = kNaN;
  const ImprintReport r = analyse_audio_imprints(a, "x.wav", std::nullopt, {});
  expect_unmet(r.findings[0], "1", "noise floor");
  expect_unmet(r.findings[1], "1", "bandwidth");
  EXPECT_EQ(r.findings[3].outcome, ImprintOutcome::Reading) << r.findings[3].detail;
  // The one-channel rule still comes first.
  a.channels.resize(1);
  a.channels[0][5] = kNaN;
  EXPECT_EQ(stereo_field_finding(a, {}).detail, "one channel");
}

// Finite samples near the float range's end: the mix of two overflows to infinity, which the
// bandwidth test catches in its spectrum (the channels' own count is 0).
TEST(SampleChecks, AMixThatOverflowsIsUnmetToo) {
  DecodedAudio a = stereo_noise();
  a.channels[0][1000] = a.channels[1][1000] = std::numeric_limits<float>::max();
  const NonFiniteSamples counted = count_non_finite(a.channels);
  EXPECT_EQ(counted.all, 0u);
  const std::vector<float> mono = mix_to_mono(a.channels);
  ASSERT_TRUE(std::isinf(mono[1000]));
  expect_unmet(bandwidth_finding(mono, kRate, {}, counted.all), "1", "bandwidth");
  const ImprintReport r = analyse_audio_imprints(a, "x.wav", std::nullopt, {});
  EXPECT_EQ(r.findings[0].outcome, ImprintOutcome::Reading);
  EXPECT_EQ(r.findings[3].outcome, ImprintOutcome::Reading);
  EXPECT_FALSE(shows_not_a_number(core::write_json(report_to_json(r))));
}

TEST(SampleChecks, ChannelsOfUnequalLengthAreAnInternalError) {
  EXPECT_THROW(require_equal_channel_lengths({std::vector<float>(3), std::vector<float>(2)}), std::logic_error);
  EXPECT_NO_THROW(require_equal_channel_lengths({}));
}

}  // namespace
}  // namespace orv::imprints
