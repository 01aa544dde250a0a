// Grid answers only where the match is decisive: recordings with a known
// first sample, tested where the old sweep gave a band in the wrong place or
// excluded a true claim (a fixed-seed subset of bench/enf_sweep).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enf_fixtures.hpp"
#include "geocode/enf.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

using namespace orv::geocode::testing;

constexpr double kRecordStart = 1'700'000'000;
constexpr double kTruth = kRecordStart + 4 * 3600 + 0.3;  // the recording's first sample
constexpr double kMargin = 3600;                          // the claim test's search margin

// A grid of eight and a half hours around the truth.
struct Grid {
  double tau_s = 100;
  double spread_hz = 0.02;
};

struct Case {
  const char* name;
  Grid grid;
  double minutes;
  double claim_from;  // from the truth
  double noise_hz;
  double outage_at = NAN;  // a 10 s outage this far after the truth
};

struct Answer {
  CheckOutcome outcome;
  double claim_from = 0, claim_to = 0;
};

Answer run(const Case& c, uint64_t seed) {
  orv::testing::ScratchFolder scratch{"geocode"};
  const Rows rows =
      ou_record(seed, kRecordStart, static_cast<size_t>(8.5 * 3600), 1, 50, c.grid.spread_hz, c.grid.tau_s);
  Rows record = rows;
  if (!std::isnan(c.outage_at)) {
    const double at = kTruth + c.outage_at;
    std::erase_if(record, [&](const auto& r) { return r.first > at && r.first < at + 10; });
  }
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), record);
  const auto frames = static_cast<size_t>(c.minutes * 60 - 3);
  const EnfAudio audio = audio_of(track_from(rows, kTruth, frames, c.noise_hz, seed + 100));
  Answer a;
  a.claim_from = kTruth + c.claim_from;
  a.claim_to = a.claim_from + 600;
  a.outcome = check_enf(audio, grid_dataset(csv), 50, a.claim_from, a.claim_to, a.claim_from - kMargin,
                        a.claim_to + kMargin, {});
  return a;
}

bool band_misses_truth(const CheckOutcome& o) {
  return o.outcome == SolutionOutcome::Band && (kTruth < o.band->lower - 0.5 || kTruth > o.band->upper + 0.5);
}

// Each case gave the old sweep wrong answers on some of these seeds.
TEST(EnfDecisive, NoBandInTheWrongPlace) {
  const std::vector<Case> cases = {
      {"claim 2 h off, 1 min", {}, 1, 7200 - 300, 0.0005},
      {"claim 2 h off, 2 min", {}, 2, -7200 - 300, 0.0005},
      {"truth 50 s past the searched span", {}, 2, -50 - kMargin - 600, 0.0005},
      {"record outage at the truth", {}, 2, -300, 0.0005, 60},
      {"claim 2 h off, 10 min, smooth grid", {2000, 0.0158}, 10, 7200 - 300, 0.0015},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      const Answer a = run(c, seed);
      EXPECT_FALSE(band_misses_truth(a.outcome)) << c.name << ", seed " << seed << ": " << a.outcome.detail;
    }
  }
}

TEST(EnfDecisive, AnOutageAtTheTruthIsAGapWithItsReason) {
  const Answer a = run({"record outage at the truth", {}, 2, -300, 0.0005, 60}, 4);
  EXPECT_EQ(a.outcome.outcome, SolutionOutcome::DatasetGap) << a.outcome.detail;
  EXPECT_FALSE(a.outcome.band);
  EXPECT_FALSE(a.outcome.depth);
  EXPECT_FALSE(a.outcome.basis);
  EXPECT_TRUE(a.outcome.detail.starts_with("harmonic 1 of 50 Hz, 117 frames over 116 s, ")) << a.outcome.detail;
}

TEST(EnfDecisive, RecordingsThatFollowTheGridKeepTheirBand) {
  // 5, 10 and 30 minutes in the claimed window: a band of at most 2 s holding the truth.
  for (double minutes : {5.0, 10.0, 30.0}) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      const Answer a = run({"inside", {}, minutes, -300, 0.001}, seed);
      ASSERT_EQ(a.outcome.outcome, SolutionOutcome::Band)
          << minutes << " min, seed " << seed << ": " << a.outcome.detail;
      EXPECT_LE(a.outcome.band->lower, kTruth) << a.outcome.detail;
      EXPECT_GE(a.outcome.band->upper, kTruth) << a.outcome.detail;
      EXPECT_LE(a.outcome.band->upper - a.outcome.band->lower, 2) << a.outcome.detail;
      EXPECT_NE(a.outcome.detail.find("; chance fits elsewhere have a median RMS of "), std::string::npos)
          << a.outcome.detail;
    }
  }
}

// Frame errors that repeat with the window (a programme whose bars are one
// frame long) cancel in the frame differences, so the measured noise is far
// below the real scatter and the true lag misses the tolerance: that is no
// reason to exclude the true claim.
TEST(EnfDecisive, ARepeatingProgrammeDoesNotExcludeATrueClaim) {
  for (uint64_t seed : {2, 3}) {
    orv::testing::ScratchFolder scratch{"geocode"};
    const Rows rows = ou_record(seed, kRecordStart, static_cast<size_t>(8.5 * 3600), 1, 50, 0.02, 600);
    const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
    imprints::HumTrack track = track_from(rows, kTruth, 597, 0.001, seed + 100);
    Gauss g(seed + 200);
    std::vector<double> bar(4);
    for (double& b : bar) b = 0.006 * g();
    for (size_t k = 0; k < track.points.size(); ++k) {
      track.points[k].frequency_hz += bar[k % 4];
      track.points[k].snr_median_db = 40;  // a clean-looking peak: the SNR does not see the programme
    }
    const double claim_from = kTruth - 300;
    const CheckOutcome o = check_enf(audio_of(track), grid_dataset(csv), 50, claim_from, claim_from + 600,
                                     claim_from - kMargin, claim_from + 600 + kMargin, {});
    EXPECT_NE(o.outcome, SolutionOutcome::Excluded) << "seed " << seed << ": " << o.detail;
    EXPECT_FALSE(band_misses_truth(o)) << "seed " << seed << ": " << o.detail;
  }
}

TEST(EnfDecisive, AStandingOutFitThatMissesTheToleranceIsNoExclusion) {
  // The record runs 20 mHz above what the hum heard over the whole recording:
  // the true lag stands out, but its median offset misses the tolerance.
  orv::testing::ScratchFolder scratch{"geocode"};
  Rows rows = ou_record(5, kRecordStart, static_cast<size_t>(8.5 * 3600), 1, 50, 0.02, 100);
  const imprints::HumTrack track = track_from(rows, kTruth, 597, 0.0005, 7);
  for (auto& r : rows) r.second += 0.02;
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  const double claim_from = kTruth - 300;
  const CheckOutcome o = check_enf(audio_of(track), grid_dataset(csv), 50, claim_from, claim_from + 600,
                                   claim_from - kMargin, claim_from + 600 + kMargin, {});
  EXPECT_EQ(o.outcome, SolutionOutcome::Unmeasured) << o.detail;
  EXPECT_TRUE(o.detail.ends_with(
      "; the best fit stands out from chance fits but misses the tolerance, so the claim is not excluded"))
      << o.detail;
  EXPECT_FALSE(o.depth);
}

TEST(EnfDecisive, AGlitchRowIsAGapNotAValue) {
  // A logger fault writes 0 Hz once inside the recording's span.
  orv::testing::ScratchFolder scratch{"geocode"};
  Rows rows = ou_record(9, kRecordStart, static_cast<size_t>(8.5 * 3600), 1, 50, 0.02, 100);
  const imprints::HumTrack track = track_from(rows, kTruth, 597, 0.0005, 3);
  for (auto& r : rows)
    if (r.first == std::floor(kTruth) + 90) r.second = 0;
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  const double claim_from = kTruth - 300;
  const CheckOutcome o = check_enf(audio_of(track), grid_dataset(csv), 50, claim_from, claim_from + 600,
                                   claim_from - kMargin, claim_from + 600 + kMargin, {});
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  EXPECT_LE(o.band->lower, kTruth);
  EXPECT_GE(o.band->upper, kTruth);
  EXPECT_NE(o.detail.find("; 1 record rows more than 1 Hz from 50 Hz were read as gaps"), std::string::npos)
      << o.detail;
}

}  // namespace
}  // namespace orv::geocode
