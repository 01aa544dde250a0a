/*
 * Checks how the stereo field finding reads two channels, on synthetic signals whose coherence is
 * known beforehand. The tests go from identical channels through a scaled copy and unrelated noise
 * to a shared source with separate noise, then to inputs that cannot be read. Fixed seeds make the
 * noise repeatable. Where the measured figures are estimates, the expected text is rebuilt from
 * the finding's own measures, so the wording is checked exactly and the numbers by range.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

using synth::audio;

// Two seconds at 48 kHz, 96000 samples, far above the 8192 the finding needs with the default
// segment.
constexpr size_t kLength = 48000 * 2;

// Weighted sum of two signals, as long as a; b must be at least that long, since its size is not
// checked.
std::vector<float> mixed(const std::vector<float>& a, double ga, const std::vector<float>& b, double gb) {
  std::vector<float> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<float>(ga * a[i] + gb * b[i]);
  return out;
}

// Joins the lower bound of each measure with three decimals, as in "0.640 / 0.655 / 0.631", and
// gives an empty text when there are no measures.
std::string coherence_text(const ImprintFinding& f) {
  std::string text;
  for (const auto& m : f.measures) text += (text.empty() ? "" : " / ") + core::fixed_decimals(m.lower, 3);
  return text;
}

TEST(StereoField, IdenticalChannelsAreDualMono) {
  const auto x = synth::noise(kLength, 0.1, 1);
  // Empty and one-sample channels are far too short to analyse yet still get a reading, so
  // identity has to be tested before length. In the last case a differing third channel does not
  // prevent the result.
  for (const auto& a : {audio({x, x}, 48000), audio({{}, {}}, 48000), audio({{0.5f}, {0.5f}, {0.1f}}, 48000)}) {
    const ImprintFinding f = stereo_field_finding(a, ImprintsConfig{});
    EXPECT_EQ(f.outcome, ImprintOutcome::Reading);
    EXPECT_EQ(f.reading, ImprintReading::Absent);
    EXPECT_EQ(f.detail, "the two channels are sample-identical (dual mono)");
    EXPECT_TRUE(f.measures.empty());
    EXPECT_EQ(f.depth, 2u);
    ASSERT_FALSE(f.also_from.empty());
    EXPECT_EQ(f.also_from.front(), "mono recording copied to two channels");
  }
  // Channels of NaN are not compared at all: samples that are not numbers are not read.
  std::vector<float> nan(kLength, std::nanf(""));
  EXPECT_EQ(stereo_field_finding(audio({nan, nan}, 48000), ImprintsConfig{}).outcome,
            ImprintOutcome::PreconditionUnmet);
}

TEST(StereoField, PannedCopyIsAbsent) {
  const auto left = synth::noise(kLength, 0.1, 2);
  // The second gain is 0, so the right channel is 0.7 times the left. The factor cancels in the
  // coherence, 0.49 / (1 * 0.49) = 1, but the samples differ, so the bands are measured instead of
  // the dual mono shortcut being taken.
  const ImprintFinding f = stereo_field_finding(audio({left, mixed(left, 0.7, left, 0.0)}, 48000), ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Absent);
  EXPECT_EQ(f.detail, "coherence 1.000 / 1.000 / 1.000 in every band: one source copied or panned, no room between "
                      "capsules");
  ASSERT_EQ(f.measures.size(), 3u);
  EXPECT_EQ(f.measures[0].name, "coherence 100\u2013500 Hz");
  EXPECT_EQ(f.measures[1].name, "coherence 500\u20132000 Hz");
  EXPECT_EQ(f.measures[2].name, "coherence 2\u20138 kHz");
  EXPECT_EQ(f.measures[2].unit, "1");
}

TEST(StereoField, IndependentNoiseIsIncoherent) {
  const ImprintFinding f = stereo_field_finding(
      audio({synth::noise(kLength, 0.1, 3), synth::noise(kLength, 0.1, 4)}, 48000), ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Incoherent);
  ASSERT_EQ(f.measures.size(), 3u);
  // An estimate from finitely many segments does not reach zero, so only the default low-band
  // limit of 0.1 is required.
  for (const auto& m : f.measures) EXPECT_LT(m.lower, 0.1);
  EXPECT_EQ(f.detail, fmt::format("coherence {}: the channels share no sound below 500 Hz, which two microphones in "
                                  "one space do",
                                  coherence_text(f)));
  // The first 13 characters end after the first decimal of the low band, so that figure must also
  // be below 0.1 once rounded.
  EXPECT_EQ(f.detail.substr(0, 13), "coherence 0.0");
}

TEST(StereoField, SharedSourceWithIndependentNoiseIsPresent) {
  const auto source = synth::noise(kLength, 0.1, 5);
  const auto left = mixed(source, 1.0, synth::noise(kLength, 0.1, 6), 0.5);
  const auto right = mixed(source, 1.0, synth::noise(kLength, 0.1, 7), 0.5);
  const ImprintFinding f = stereo_field_finding(audio({left, right}, 48000), ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Present);
  // Coherence (1 / 1.25)^2 = 0.64 in every band, within the estimate's spread.
  for (const auto& m : f.measures) EXPECT_NEAR(m.lower, 0.64, 0.05);
  EXPECT_EQ(f.detail, "coherence " + coherence_text(f) + " (low / mid / high)");
}

TEST(StereoField, LowRatesCutAndSkipTheTopBand) {
  // 4 * 2048 = 8192 samples is exactly four default segments, the shortest length that is read, so
  // this test also covers that boundary.
  const auto source = synth::noise(4 * 2048, 0.1, 8);
  const auto left = mixed(source, 1.0, synth::noise(source.size(), 0.1, 9), 0.5);
  const auto right = mixed(source, 1.0, synth::noise(source.size(), 0.1, 10), 0.5);
  // At 8 kHz the top band ends at 3800 Hz but is still read.
  EXPECT_EQ(stereo_field_finding(audio({left, right}, 8000), ImprintsConfig{}).measures.size(), 3u);
  // At 4 kHz it starts above the limit of 1900 Hz and is skipped.
  const ImprintFinding f = stereo_field_finding(audio({left, right}, 4000), ImprintsConfig{});
  ASSERT_EQ(f.measures.size(), 2u);
  EXPECT_EQ(f.reading, ImprintReading::Present);
  EXPECT_EQ(f.detail, "coherence " + coherence_text(f) + " (low / mid / high)");
  // At 200 Hz the same limit of 0.95 times Nyquist is 95 Hz, below the 100 Hz where the lowest
  // band starts. The length still suffices, so the missing bands alone cause this outcome.
  const ImprintFinding none = stereo_field_finding(audio({left, right}, 200), ImprintsConfig{});
  EXPECT_EQ(none.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(none.detail, "no band below Nyquist");
}

TEST(StereoField, OneChannelAndTooShort) {
  const ImprintFinding mono = stereo_field_finding(audio({synth::noise(kLength, 0.1, 11)}, 48000), ImprintsConfig{});
  EXPECT_EQ(mono.outcome, ImprintOutcome::PreconditionUnmet);
  EXPECT_EQ(mono.reading, ImprintReading::Open);
  EXPECT_EQ(mono.detail, "one channel");
  EXPECT_EQ(mono.depth, 0u);
  // One sample short of four segments of 2048.
  const ImprintFinding shorter = stereo_field_finding(
      audio({synth::noise(8191, 0.1, 12), synth::noise(8191, 0.1, 13)}, 48000), ImprintsConfig{});
  EXPECT_EQ(shorter.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(shorter.detail, "shorter than four analysis segments");
  // Channels of unequal length are a caller's error and throw, unlike unsuitable recordings, which
  // come back as findings with an outcome.
  EXPECT_THROW(stereo_field_finding(audio({synth::noise(9000, 0.1, 1), synth::noise(8999, 0.1, 2)}, 48000),
                                    ImprintsConfig{}),
               std::logic_error);
}

}  // namespace
}  // namespace orv::imprints
