/*
 * Feeds synthetic noise with a known upper frequency limit to bandwidth_finding and checks the
 * reading, the detail text and the measured intervals that come back. Where the content stops
 * decides the reading: near fs/2 gives Present, half of a lower standard rate gives Absent, and
 * the range of codec low-pass filters gives Open. Input that is too short or sampled too slowly is
 * reported as BelowResolution. Expected texts that quote an edge are built from the finding's own
 * measures, so wording and numbers must agree.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

// Throws when the name is absent, which fails the running test instead of reading past the list.
// The result refers into f.measures, so the finding must outlive it.
const ImprintMeasure& measure(const ImprintFinding& f, std::string_view name) {
  for (const auto& m : f.measures)
    if (m.name == name) return m;
  throw std::runtime_error("no measure " + std::string(name));
}

double mid(const ImprintMeasure& m) { return (m.lower + m.upper) / 2; }

TEST(Bandwidth, WhiteNoiseReachesNyquist) {
  const auto x = synth::noise(96000, 0.1, 1);
  const ImprintFinding f = bandwidth_finding(x, 48000, ImprintsConfig{});
  EXPECT_EQ(f.signature, "bandwidth");
  EXPECT_EQ(f.system, "bandwidth:welch-edge");
  EXPECT_EQ(f.reading, ImprintReading::Present);
  EXPECT_EQ(f.depth, 2u);
  EXPECT_EQ(f.detail, "no brick-wall edge; content within 60 dB of the reference up to 24000 Hz");
  // Without an edge there are two measures, reference level and extent; with an edge the extent
  // gives way to edge and edge depth, making three.
  ASSERT_EQ(f.measures.size(), 2u);
  EXPECT_EQ(f.measures[0].name, "reference level 0.5\u20134 kHz");
  EXPECT_EQ(f.measures[1].name, "extent (60 dB below reference)");
  // The interval is one bin of 48000 / 4096 = 11.71875 Hz to either side, a value binary floating
  // point holds exactly, so equality is fair here.
  EXPECT_EQ(f.measures[1].lower, 24000 - 48000.0 / 4096);
  EXPECT_EQ(f.measures[1].upper, 24000 + 48000.0 / 4096);
}

TEST(Bandwidth, HalfOfALowerStandardRateIsAbsent) {
  // 22050 Hz audio carried in a 48 kHz file: nothing above 11025 Hz.
  const auto x = synth::band_limited_noise(1 << 17, 48000, 0, 11025, 0.1, 2);
  const ImprintFinding f = bandwidth_finding(x, 48000, ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Absent) << f.detail;
  ASSERT_EQ(f.measures.size(), 3u);
  EXPECT_EQ(f.measures[1].name, "edge");
  EXPECT_EQ(f.measures[2].name, "edge depth");
  const double edge = mid(f.measures[1]);
  // Two percent of 11025 allows 220.5 Hz either way.
  EXPECT_NEAR(edge, 11025, 0.02 * 11025);
  EXPECT_GE(f.measures[2].lower, 30);
  EXPECT_EQ(f.detail, "brick-wall edge at " + core::fixed_decimals(edge, 0) + " Hz (" +
                          core::fixed_decimals(f.measures[2].lower, 0) +
                          " dB deep), at half of 22050 Hz: nothing above it although the file runs at 48000 Hz");
  ASSERT_FALSE(f.also_from.empty());
  EXPECT_EQ(f.also_from.front(), "low-pass of a lossy codec (e.g. about 16 kHz for MP3 at 128 kbit/s)");
}

TEST(Bandwidth, CodecLowPassIsOpenAndAnAntiAliasEdgeIsPresent) {
  const auto mp3 = synth::band_limited_noise(1 << 17, 44100, 0, 16000, 0.1, 3);
  const ImprintFinding f = bandwidth_finding(mp3, 44100, ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Open) << f.detail;
  const double edge = mid(measure(f, "edge"));
  EXPECT_NEAR(edge, 16000, 200);
  EXPECT_EQ(f.detail, "edge at " + core::fixed_decimals(edge, 0) + " Hz (" +
                          core::fixed_decimals(measure(f, "edge depth").lower, 0) +
                          " dB deep), within the range of codec low-pass filters");

  // The edge lies 1200 Hz below fs/2, close enough to count as the converter's own filter and not
  // as a codec's.
  const auto converter = synth::band_limited_noise(1 << 17, 48000, 0, 22800, 0.1, 4);
  const ImprintFinding g = bandwidth_finding(converter, 48000, ImprintsConfig{});
  EXPECT_EQ(g.reading, ImprintReading::Present) << g.detail;
  EXPECT_EQ(g.detail, "the anti-alias edge at " + core::fixed_decimals(mid(measure(g, "edge")), 0) +
                          " Hz sits just below fs/2 = 24000 Hz");
}

TEST(Bandwidth, LowRates) {
  // At 8 kHz the centres run from 3000 Hz to just below 3498 Hz: an edge at 3200 Hz is found.
  const auto narrow = synth::band_limited_noise(1 << 16, 8000, 0, 3200, 0.1, 5);
  const ImprintFinding f = bandwidth_finding(narrow, 8000, ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Open) << f.detail;
  EXPECT_NEAR(mid(measure(f, "edge")), 3200, 100);
  EXPECT_EQ(bandwidth_finding(synth::noise(1 << 16, 0.1, 6), 8000, ImprintsConfig{}).detail,
            "no brick-wall edge; content within 60 dB of the reference up to 4000 Hz");

  // At 6 kHz no centre qualifies (3000 + 500 is not below 3000 - df): the extent is reported.
  const auto six = synth::band_limited_noise(1 << 16, 6000, 0, 2000, 0.1, 7);
  const ImprintFinding g = bandwidth_finding(six, 6000, ImprintsConfig{});
  EXPECT_EQ(g.reading, ImprintReading::Present) << g.detail;
  EXPECT_NEAR(mid(measure(g, "extent (60 dB below reference)")), 2000, 100);

  // At 800 Hz the spectrum ends at 400 Hz, below the reference band. The 16384 samples are enough,
  // so the rate alone causes the refusal.
  const ImprintFinding low = bandwidth_finding(synth::noise(1 << 14, 0.1, 8), 800, ImprintsConfig{});
  EXPECT_EQ(low.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(low.reading, ImprintReading::Open);
  EXPECT_EQ(low.detail, "the rate does not reach 4 kHz");
  EXPECT_TRUE(low.measures.empty());
}

TEST(Bandwidth, ShorterThanTwoSegments) {
  // 8191 is one sample short of two segments of 4096; the last check shows that 8192 is accepted.
  const ImprintFinding f = bandwidth_finding(synth::noise(8191, 0.1, 9), 48000, ImprintsConfig{});
  EXPECT_EQ(f.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(f.detail, "shorter than two analysis segments");
  EXPECT_EQ(f.depth, 0u);
  EXPECT_EQ(bandwidth_finding({}, 48000, ImprintsConfig{}).detail, "shorter than two analysis segments");
  EXPECT_EQ(bandwidth_finding(synth::noise(8192, 0.1, 9), 48000, ImprintsConfig{}).outcome, ImprintOutcome::Reading);
}

}  // namespace
}  // namespace orv::imprints
