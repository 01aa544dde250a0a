/*
 * Checks the noise floor finding on synthetic noise whose level, length and runs of zeros are set
 * by each test. The level measures come from blocks of samples, while digital silence is found
 * from runs of exact zeros shared by all channels. Either a long enough interior run or a floor
 * below any converter's noise makes the reading Absent, a loud floor leaves it Open, and too few
 * blocks give no measures at all.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/json.hpp"
#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

using synth::audio;

constexpr double kRate = 44100;

// Looks a measure up by name and throws when it is missing, which fails the test with that name.
// The reference points into f, so f must outlive it.
const ImprintMeasure& measure(const ImprintFinding& f, std::string_view name) {
  for (const auto& m : f.measures)
    if (m.name == name) return m;
  throw std::runtime_error("no measure " + std::string(name));
}

// numpy's floor of its own -60 dBFS noise (tests/imprints/data/make_golden.py).
double numpy_floor() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/imprints/data/floor_golden.json");
  std::stringstream text;
  text << in.rdbuf();
  return (*core::parse_json(text.str()))["floor"].get<double>();
}

TEST(NoiseFloor, WhiteNoiseHasAContinuousFloor) {
  const auto a = audio({synth::noise(10 * 44100, synth::dbfs(-60), 1)}, kRate);
  const ImprintFinding f = noise_floor_finding(a, ImprintsConfig{});
  EXPECT_EQ(f.signature, "noise_floor");
  EXPECT_EQ(f.system, "floor:block-quantile");
  EXPECT_EQ(f.outcome, ImprintOutcome::Reading);
  EXPECT_EQ(f.reading, ImprintReading::Present);
  EXPECT_EQ(f.depth, 1u);
  ASSERT_EQ(f.measures.size(), 4u);
  EXPECT_EQ(f.measures[0].name, "floor level");
  EXPECT_EQ(f.measures[1].name, "median level");
  EXPECT_EQ(f.measures[2].name, "interior digital silence");
  EXPECT_EQ(f.measures[3].name, "longest interior zero run");
  // The two noises come from different generators and share only their level, so the floors agree
  // to a tolerance rather than exactly.
  EXPECT_NEAR(f.measures[0].lower, numpy_floor(), 0.2);
  EXPECT_EQ(f.measures[0].lower, f.measures[0].upper);
  EXPECT_NEAR(f.measures[1].lower, -60.0, 0.05);
  // A time counted in samples is uncertain by half a sample, so a count of zero gives a band
  // around 0 with a negative lower end.
  EXPECT_EQ(f.measures[2].lower, -0.5 / kRate);
  EXPECT_EQ(f.measures[2].upper, 0.5 / kRate);
  EXPECT_EQ(f.detail, "continuous floor at " + core::fixed_decimals(f.measures[0].lower, 1) + " dBFS (median level " +
                          core::fixed_decimals(f.measures[1].lower, 1) + " dBFS)");
}

TEST(NoiseFloor, InteriorZerosAreAbsentLeadingAndTrailingAreNot) {
  auto left = synth::noise(3 * 44100, synth::dbfs(-60), 2);
  auto right = synth::noise(3 * 44100, synth::dbfs(-60), 3);
  for (size_t i = 44100; i < 44100 + 4410; ++i) left[i] = right[i] = 0.0f;  // 0.1 s in the middle
  const ImprintFinding f = noise_floor_finding(audio({left, right}, kRate), ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Absent);
  EXPECT_EQ(f.detail, "1 interior run(s) of exact digital silence, 0.100 s in all, longest 0.100 s");
  // With a single run the total and the longest are both 4410 / 44100 = 0.1 s, each with half a
  // sample either way.
  EXPECT_DOUBLE_EQ(measure(f, "interior digital silence").lower, 0.1 - 0.5 / kRate);
  EXPECT_DOUBLE_EQ(measure(f, "longest interior zero run").upper, 0.1 + 0.5 / kRate);
  ASSERT_FALSE(f.also_from.empty());
  EXPECT_EQ(f.also_from.front(), "noise gate");

  // Zeros in one channel only are no silence.
  auto one = synth::noise(3 * 44100, synth::dbfs(-60), 4);
  auto other = synth::noise(3 * 44100, synth::dbfs(-60), 5);
  for (size_t i = 44100; i < 44100 + 4410; ++i) one[i] = 0.0f;
  EXPECT_EQ(noise_floor_finding(audio({one, other}, kRate), ImprintsConfig{}).reading, ImprintReading::Present);

  // A tenth of a second of zeros at each end (fewer blocks than the floor's quantile): no run.
  auto framed = synth::noise(3 * 44100, synth::dbfs(-60), 6);
  // That is five blocks of 882 at each end, ten of 150. With many more, the floor level itself
  // would fall to silence and the reading would be Absent for another reason.
  for (size_t i = 0; i < 4410; ++i) framed[i] = framed[framed.size() - 1 - i] = 0.0f;
  const ImprintFinding g = noise_floor_finding(audio({framed}, kRate), ImprintsConfig{});
  EXPECT_EQ(g.reading, ImprintReading::Present) << g.detail;
  EXPECT_EQ(measure(g, "longest interior zero run").lower, -0.5 / kRate);
}

TEST(NoiseFloor, ARunOneSampleShortOfTheLeastCountsOnlyAsTheLongest) {
  // min_run = nearest(0.005 * 44100) = 221 samples.
  auto x = synth::noise(2 * 44100, synth::dbfs(-60), 7);
  for (size_t i = 30000; i < 30000 + 220; ++i) x[i] = 0.0f;
  const ImprintFinding f = noise_floor_finding(audio({x}, kRate), ImprintsConfig{});
  EXPECT_EQ(f.reading, ImprintReading::Present) << f.detail;
  // The 220-sample run is too short to count as silence but is still reported as the longest: 220
  // - 0.5 = 219.5 samples.
  EXPECT_DOUBLE_EQ(measure(f, "longest interior zero run").lower, 219.5 / kRate);
  EXPECT_EQ(measure(f, "interior digital silence").lower, -0.5 / kRate);
  // The 220-sample run is still in x. The text nevertheless counts one run of 0.005 s, not two
  // adding up to 0.010 s, so short runs stay out of the total.
  for (size_t i = 50000; i < 50000 + 221; ++i) x[i] = 0.0f;
  EXPECT_EQ(noise_floor_finding(audio({x}, kRate), ImprintsConfig{}).detail,
            "1 interior run(s) of exact digital silence, 0.005 s in all, longest 0.005 s");
}

TEST(NoiseFloor, SilenceAndLoudnessAndTooLittleAudio) {
  // Zeros from end to end have no interior, so the level rule decides here, not the run rule. The
  // level stops at -300 dBFS where a logarithm of zero would give minus infinity.
  const ImprintFinding silent = noise_floor_finding(audio({std::vector<float>(44100, 0.0f)}, kRate), ImprintsConfig{});
  EXPECT_EQ(silent.reading, ImprintReading::Absent);
  EXPECT_EQ(silent.detail, "floor at -300.0 dBFS, below any converter's self-noise (-120 dBFS)");
  EXPECT_EQ(silent.measures[0].lower, -300.0);
  EXPECT_EQ(silent.measures[1].lower, -300.0);

  const ImprintFinding loud =
      noise_floor_finding(audio({synth::noise(44100, synth::dbfs(-20), 8)}, kRate), ImprintsConfig{});
  EXPECT_EQ(loud.reading, ImprintReading::Open);
  EXPECT_EQ(loud.detail, "no quiet passage: the quietest blocks are at " +
                             core::fixed_decimals(loud.measures[0].lower, 1) +
                             " dBFS, so the floor lies under the programme");

  // Ten blocks of 882 samples are needed at 44.1 kHz.
  for (size_t n : {size_t{0}, size_t{7938}, size_t{8819}}) {
    const ImprintFinding f = noise_floor_finding(audio({synth::noise(n, 0.01, 9)}, kRate), ImprintsConfig{});
    EXPECT_EQ(f.outcome, ImprintOutcome::BelowResolution) << n;
    EXPECT_EQ(f.reading, ImprintReading::Open);
    EXPECT_EQ(f.detail, "fewer than ten blocks of audio");
    EXPECT_TRUE(f.measures.empty());
    EXPECT_EQ(f.depth, 0u);
  }
  EXPECT_EQ(noise_floor_finding(audio({}, kRate), ImprintsConfig{}).detail, "fewer than ten blocks of audio");
  EXPECT_EQ(noise_floor_finding(audio({synth::noise(8820, 0.01, 9)}, kRate), ImprintsConfig{}).outcome,
            ImprintOutcome::Reading);
}

TEST(NoiseFloor, ChannelsOfUnequalLengthAreAnInternalError) {
  // Both channels are longer than the 8820 samples needed, so the mismatch is what throws, not a
  // lack of audio.
  EXPECT_THROW(noise_floor_finding(audio({std::vector<float>(9000, 0.1f), std::vector<float>(8999, 0.1f)}, kRate),
                                   ImprintsConfig{}),
               std::logic_error);
}

}  // namespace
}  // namespace orv::imprints
