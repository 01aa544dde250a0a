// A recording whose hum follows a grid record from a known instant, written
// as a WAV, decoded and tracked like any other, then matched against the record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "enf_fixtures.hpp"
#include "geocode/enf.hpp"
#include "imprints/audio_fixtures.hpp"
#include "imprints/decode.hpp"
#include "imprints/hum.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

using namespace orv::geocode::testing;

constexpr double kRecordStart = 1'710'000'000;
// The fraction puts the first sample between two of the record's rows, and 5000 s leaves record on
// both sides for the search spans below.
constexpr double kFirstSample = kRecordStart + 5000.35;

// 50 Hz whose instantaneous frequency is the record's, with its second
// harmonic and a little noise, as 16-bit PCM.
std::string hum_wav(const Rows& rows, double first_sample, double seconds, uint32_t rate) {
  SampledSeries record = series_from_samples(rows, 2);
  Gauss noise(17);
  const auto count = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(count);
  // The phase is summed step by step. Computing sin(2πft) from a changing f would make the phase
  // jump whenever f moves, and the tracker would see frequencies the record does not hold.
  double phase = 0;
  for (size_t n = 0; n < count; ++n) {
    // The two tones reach at most 0.28, which leaves ample room for the noise before the 16-bit
    // range is full.
    const double x = 0.2 * std::sin(phase) + 0.08 * std::sin(2 * phase + 0.4) + 0.01 * noise();
    pcm[n] = static_cast<int16_t>(std::lround(x * 32767));
    // Where the record has no value the hum runs on at the nominal 50 Hz.
    const double f = series_value_at(record, first_sample + static_cast<double>(n) / rate).value_or(50);
    // Wrapping keeps the phase small and precise over millions of samples. Taking off 2π shifts
    // the second harmonic by 4π, so neither tone jumps.
    phase = std::fmod(phase + 2 * std::numbers::pi * f / rate, 2 * std::numbers::pi);
  }
  return imprints::testing::wav_bytes(1, 16, 1, rate, imprints::testing::s16_data(pcm));
}

TEST(EnfEndToEnd, SynthesisedRecordingIsPlacedAtItsFirstSample) {
  orv::testing::ScratchFolder scratch{"geocode"};
  const Rows rows = ou_record(42, kRecordStart, 3 * 3600);
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  const std::string wav = scratch.file("hum.wav");
  imprints::testing::write_file(wav, hum_wav(rows, kFirstSample, 300, 8000));

  auto decoded = imprints::decode_audio_file(wav);
  ASSERT_TRUE(decoded) << decoded.error();
  EnfAudio audio;
  // The tracker uses the same config that check_enf later receives inside audio, so both work with
  // one window length.
  const imprints::HumTrackResult hum =
      imprints::track_mains_hum(imprints::mix_to_mono(decoded->channels), decoded->sample_rate, audio.config);
  ASSERT_TRUE(hum.best);
  EXPECT_EQ(hum.best->nominal_hz, 50);
  audio.track = hum.best;
  audio.finding = hum_finding();

  const ReferenceDataset dataset = grid_dataset(csv);
  // The claim is 900 s either side of the truth and the search 2700 s, from about 2300 s to 7700 s
  // into a record of 10800 s.
  CheckOutcome o = check_enf(audio, dataset, 50, kFirstSample - 900, kFirstSample + 900, kFirstSample - 2700,
                             kFirstSample + 2700, {});
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  EXPECT_LE(o.band->lower, kFirstSample) << o.detail;
  EXPECT_GE(o.band->upper, kFirstSample) << o.detail;
  EXPECT_LE(o.band->upper - o.band->lower, 3) << o.detail;

  // A window an hour later, wholly inside the record: the hum fits nowhere there.
  const double wrong = kFirstSample + 3600;
  // The search ends about 9800 s into the record, so a missing stretch of record cannot be what
  // rules the claim out.
  CheckOutcome x = check_enf(audio, dataset, 50, wrong - 600, wrong + 600, wrong - 1200, wrong + 1200, {});
  EXPECT_EQ(x.outcome, SolutionOutcome::Excluded) << x.detail;
}

TEST(EnfEndToEnd, TwentyTwoKilohertzAudioGetsAMeasuredNoise) {
  orv::testing::ScratchFolder scratch{"geocode"};
  const Rows rows = ou_record(43, kRecordStart, 3 * 3600);
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  const std::string wav = scratch.file("hum.wav");
  imprints::testing::write_file(wav, hum_wav(rows, kFirstSample, 120, 22050));
  auto decoded = imprints::decode_audio_file(wav);
  ASSERT_TRUE(decoded) << decoded.error();
  EnfAudio audio;
  audio.track =
      imprints::track_mains_hum(imprints::mix_to_mono(decoded->channels), decoded->sample_rate, audio.config).best;
  ASSERT_TRUE(audio.track);
  audio.finding = hum_finding();
  const std::vector<HumPair> pairs = hum_track_pairs(*audio.track);
  // A millisecond is 8 samples at 8000 Hz but 22.05 at 22050 Hz. The zero count is what makes this
  // rate a useful case: pairs matched to within a millisecond give no noise figure.
  EXPECT_EQ(mean_square_step(pairs, audio.config.window_s, 0.001).count, 0u)
      << "frames one window apart are not a whole millisecond apart at this rate";
  CheckOutcome o = check_enf(audio, grid_dataset(csv), 50, kFirstSample - 300, kFirstSample + 300, kFirstSample - 900,
                             kFirstSample + 900, {});
  // The noise must still come from the recording, so the detail may not mark it as declared.
  EXPECT_EQ(o.detail.find("(declared)"), std::string::npos) << o.detail;
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  EXPECT_LE(o.band->lower, kFirstSample) << o.detail;
  EXPECT_GE(o.band->upper, kFirstSample) << o.detail;
}

}  // namespace
}  // namespace orv::geocode
