/*
 * Exercises the matching of a hum track against a grid-frequency record, first as a whole and then
 * piece by piece. The check_enf tests write synthetic records to CSV, run the full check and
 * compare its outcome, band and detail text, so rewording a detail message breaks them. The later
 * tests call search_lags, place_band, reference_track and the noise estimates directly, on small
 * inputs whose answers can be worked by hand or by a plain slow computation. Random inputs come
 * from fixed seeds, so the numeric bounds meet the same data on each run.
 */
#include "geocode/enf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "enf_fixtures.hpp"
#include "geocode/distribution.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

using namespace orv::geocode::testing;
using imprints::ImprintOutcome;
using imprints::ImprintReading;

constexpr double kRecordStart = 1'700'000'000;        // a whole second
// The fraction of 0.3 s puts frame centres between the record's whole-second rows, so a match has
// to interpolate.
constexpr double kTrueStart = kRecordStart + 7200.3;  // the recording's first sample

// A four-hour record and a ten-minute track cut from it at the true start.
struct Grid {
  // Member order matters here: the CSV needs the scratch folder and the rows, the dataset needs
  // the CSV path, and the audio is cut from the same rows. Tests may alter any member before
  // calling check.
  orv::testing::ScratchFolder scratch{"geocode"};
  Rows rows = ou_record(7, kRecordStart, 4 * 3600);
  std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  ReferenceDataset dataset = grid_dataset(csv);
  EnfAudio audio = audio_of(track_from(rows, kTrueStart, 600, 0.002, 11));

  // The margin widens the claim on both sides to give the searched span. A claim of 600 s either
  // side with a margin of 3600 searches 4200 s either side.
  CheckOutcome check(double claim_from, double claim_to, double margin, const EnfSettings& s = {}) const {
    return check_enf(audio, dataset, 50, claim_from, claim_to, claim_from - margin, claim_to + margin, s);
  }
};

TEST(CheckEnf, PlacesASyntheticRecordingBackAtItsStart) {
  Grid g;
  // The searched lags run from about 3000 to 11400 s into the record and the last frame adds some
  // 600 s, so the 14400 s record covers the whole sweep.
  CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 3600);
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  ASSERT_TRUE(o.band);
  EXPECT_LE(o.band->lower, kTrueStart);
  EXPECT_GE(o.band->upper, kTrueStart);
  EXPECT_LE(o.band->upper - o.band->lower, 2.2) << "about a second either side";
  EXPECT_EQ(o.depth, 2u);
  EXPECT_EQ(o.basis, Basis::Derived);
  ASSERT_TRUE(o.searched);
  EXPECT_EQ(o.searched->start, kTrueStart - 4200);
  EXPECT_EQ(o.searched->end, kTrueStart + 4200);
  EXPECT_TRUE(o.detail.starts_with("harmonic 1 of 50 Hz, 600 frames over 599 s, spread ")) << o.detail;
  // With 600 frames the noise can be measured from the track itself, so the declared fallback must
  // not appear.
  EXPECT_EQ(o.detail.find("(declared)"), std::string::npos) << o.detail;
  EXPECT_NE(o.detail.find(" lags fit in 1 run(s), "), std::string::npos) << o.detail;
}

TEST(CheckEnf, AClaimAnHourOffIsExcluded) {
  Grid g;
  // The sweep covers 1500 to 5700 s after the true start, so the right lag is never tried. The
  // record covers all of it, which is what allows Excluded instead of a gap.
  CheckOutcome o = g.check(kTrueStart + 3600 - 300, kTrueStart + 3600 + 300, 1800);
  EXPECT_EQ(o.outcome, SolutionOutcome::Excluded) << o.detail;
  EXPECT_FALSE(o.band);
  EXPECT_EQ(o.depth, 2u);
  EXPECT_EQ(o.basis, Basis::Derived);
  EXPECT_NE(o.detail.find("; 0 of "), std::string::npos) << o.detail;
  EXPECT_NE(o.detail.find(" lags fit in 0 run(s), 0 indistinguishable"), std::string::npos) << o.detail;
}

// Against a constant record each lag leaves the same residual, the track's own noise. Fits then
// say nothing about time, so the answer must be Unmeasured, neither a band nor an exclusion.
TEST(CheckEnf, AFlatRecordFitsEveryFlatStretch) {
  orv::testing::ScratchFolder scratch{"geocode"};
  Rows flat;
  for (int i = 0; i < 3 * 3600; ++i) flat.emplace_back(kRecordStart + i, 50.0);
  const std::string csv = write_grid_csv(scratch.file("flat.csv"), flat);
  EnfAudio audio = audio_of(track_from(flat, kTrueStart, 300, 0.002, 3));
  CheckOutcome o = check_enf(audio, grid_dataset(csv), 50, kTrueStart - 600, kTrueStart + 600, kTrueStart - 1200,
                             kTrueStart + 1200, {});
  // Every stretch fits as well as every other: nothing places the recording.
  EXPECT_NE(o.detail.find("; the track varies less than the tolerance, so it fits every flat stretch"),
            std::string::npos)
      << o.detail;
  EXPECT_TRUE(o.detail.ends_with("; the best fit does not stand out from chance fits, so no band is given")) << o.detail;
  EXPECT_EQ(o.outcome, SolutionOutcome::Unmeasured);
  EXPECT_FALSE(o.band);
}

TEST(CheckEnf, PointClaimAtARecordOutageIsAGap) {
  // The recording is elsewhere; the record has a 15 s outage just after the
  // claimed instant, which lies between two trial lags.
  orv::testing::ScratchFolder scratch{"geocode"};
  Rows rows = ou_record(5, kRecordStart, 3 * 3600);
  const double claim = kRecordStart + 5400 + 0.25;
  Rows with_gap;
  // Rows fall on whole seconds, so those from 5601 to 5615 s after the record's start go, leaving
  // neighbours 16 s apart. A track started at the claim has its frames around 200 s in that hole.
  for (const auto& r : rows)
    if (r.first < claim + 200 || r.first > claim + 215) with_gap.push_back(r);
  const std::string gapped = write_grid_csv(scratch.file("gap.csv"), with_gap);
  const std::string whole = write_grid_csv(scratch.file("whole.csv"), rows);
  Rows other = ou_record(99, kTrueStart, 1200);  // a hum that no part of the record follows
  EnfAudio audio = audio_of(track_from(other, kTrueStart, 600, 0.002, 4));

  CheckOutcome o = check_enf(audio, grid_dataset(gapped), 50, claim, claim, claim - 1800, claim + 1800, {});
  EXPECT_EQ(o.outcome, SolutionOutcome::DatasetGap) << o.detail;
  EXPECT_TRUE(o.detail.ends_with("; the record does not cover the whole claimed window")) << o.detail;
  EXPECT_TRUE(o.searched);
  // A gap still reports the span it searched, but no depth or basis, because nothing was measured
  // at the claim.
  EXPECT_FALSE(o.depth);
  EXPECT_FALSE(o.basis);

  // Without the outage the same point claim is measured, and excluded (with
  // an hour either side, enough chance fits to tell the track would stand out).
  CheckOutcome measured = check_enf(audio, grid_dataset(whole), 50, claim, claim, claim - 3600, claim + 3600, {});
  EXPECT_EQ(measured.outcome, SolutionOutcome::Excluded) << measured.detail;
}

// The CSV is never written. Getting Excluded here instead of a read failure shows that the nominal
// frequencies are compared before the record is opened.
TEST(CheckEnf, SixtyHertzHumAgainstAFiftyHertzGridNeedsNoRecord) {
  orv::testing::ScratchFolder scratch{"geocode"};
  imprints::HumTrack track;
  track.nominal_hz = 60;
  track.points = {{2, 60.01, 0, 0, 0}, {3, 60.02, 0, 0, 0}};
  CheckOutcome o = check_enf(audio_of(track), grid_dataset(scratch.file("missing.csv")), 50, 10, 20, 0, 30, {});
  EXPECT_EQ(o.outcome, SolutionOutcome::Excluded);
  EXPECT_EQ(o.detail, "hum at 60 Hz nominal; this grid runs at 50 Hz");
  EXPECT_EQ(o.searched, (SearchedSpan{0, 30}));
  EXPECT_EQ(o.depth, 2u);
  EXPECT_EQ(o.basis, Basis::Derived);
  EXPECT_FALSE(o.band);
}

TEST(CheckEnf, HopsThatAreNotWholeMillisecondsGetAMeasuredNoise) {
  // At 22.05 kHz the tracker's blocks are 1103 samples, so one hop of 20
  // blocks is 1.00045 s and frames four hops apart are 4.0018 s apart.
  const double rate = 22050.0 / 1103.0;
  const double hop = 20 / rate;
  Rows rows = ou_record(8, kRecordStart, 3 * 3600);
  imprints::HumTrack track;
  track.nominal_hz = 50;
  Gauss noise(2);
  for (int k = 0; k < 600; ++k) {
    // Each hop is 0.45 ms over a second, which adds up to about 0.27 s by the last frame, so frame
    // times cannot be treated as whole seconds after the first.
    const double t = 2.0009 + hop * k;
    track.points.push_back({t, frame_average(rows, kTrueStart + t, 4) + 0.002 * noise(), 34, 0, 0});
  }
  const std::vector<HumPair> pairs = hum_track_pairs(track);
  EXPECT_EQ(mean_square_step(pairs, 4, 0.001).count, 0u) << "a millisecond match never holds here";
  // Four hops miss 4 s by 1.8 ms, so frame_noise has to accept a looser match than the millisecond
  // tried above, or this track would fall back to the declared noise.
  FrameNoise n = frame_noise(pairs, 4, 1);
  EXPECT_TRUE(n.measured);
  EXPECT_GT(n.noise_hz, 0.0005);
  EXPECT_LT(n.noise_hz, 0.02);  // the noise plus what the wander adds over four seconds

  orv::testing::ScratchFolder scratch{"geocode"};
  const std::string csv = write_grid_csv(scratch.file("grid.csv"), rows);
  CheckOutcome o = check_enf(audio_of(track), grid_dataset(csv), 50, kTrueStart - 300, kTrueStart + 300,
                             kTrueStart - 900, kTrueStart + 900, {});
  EXPECT_EQ(o.detail.find("(declared)"), std::string::npos) << o.detail;
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  EXPECT_LE(o.band->lower, kTrueStart);
  EXPECT_GE(o.band->upper, kTrueStart);
}

TEST(CheckEnf, FewFramesReportTheDeclaredNoise) {
  Grid g;
  // The remaining frames sit at 2 to 6 s, and the pair 2 and 6 is too little to estimate scatter
  // from. The detail has to say that the figure was declared, so that a reader does not take it
  // for a measurement.
  g.audio.track->points.resize(5);  // only one pair is a window apart
  CheckOutcome o = g.check(kTrueStart - 60, kTrueStart + 60, 120);
  EXPECT_NE(o.detail.find("frame noise 3.0 mHz (declared); "), std::string::npos) << o.detail;
}

// One way to spoil an otherwise good setup. The change receives the scratch folder as well, so
// that it can write a replacement record and point the dataset at it.
struct GuardCase {
  const char* name;
  std::function<void(EnfAudio&, ReferenceDataset&, orv::testing::ScratchFolder&)> change;
  SolutionOutcome outcome;
  std::string detail;  // exact, or a prefix when it ends with '*'
};

TEST(CheckEnf, GuardRulesGiveTheirOutcomes) {
  using O = SolutionOutcome;
  // Each of these stops the check before a sweep, which is why the loop below expects no band,
  // searched span, depth or basis for any of them.
  const std::vector<GuardCase> cases = {
      {"no distribution", [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder&) { d.distribution.reset(); }, O::DatasetGap,
       "the dataset has no distribution"},
      {"remote",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder&) {
         d.distribution = DatasetDistribution{DatasetDistribution::Remote{"https://example.org/grid.csv"}};
       },
       O::DatasetGap, "the distribution is remote; nothing is fetched, so it was not read"},
      {"another format",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder&) {
         // std::get throws if the distribution is not the Local form. It holds here because
         // grid_dataset builds a Local one.
         std::get<DatasetDistribution::Local>(d.distribution->form).format =
             DatasetFormat::of(DatasetFormat::Kind::StarCatalogueCsv);
       },
       O::DatasetGap, "the distribution is not a grid-frequency CSV"},
      {"no signal", [](EnfAudio& a, ReferenceDataset&, orv::testing::ScratchFolder&) { a.finding.outcome = ImprintOutcome::NoSignal; },
       O::NoSignal, "hum of 50 Hz"},
      {"precondition unmet",
       [](EnfAudio& a, ReferenceDataset&, orv::testing::ScratchFolder&) { a.finding.outcome = ImprintOutcome::PreconditionUnmet; },
       O::NoSignal, "hum of 50 Hz"},
      {"below resolution",
       [](EnfAudio& a, ReferenceDataset&, orv::testing::ScratchFolder&) { a.finding.outcome = ImprintOutcome::BelowResolution; },
       O::BelowResolution, "hum of 50 Hz"},
      {"no track", [](EnfAudio& a, ReferenceDataset&, orv::testing::ScratchFolder&) { a.track.reset(); }, O::NoSignal, "hum of 50 Hz"},
      {"incoherent even with a track",
       [](EnfAudio& a, ReferenceDataset&, orv::testing::ScratchFolder&) { a.finding.reading = ImprintReading::Incoherent; },
       O::PreconditionUnmet, "hum is present but does not behave as a grid's: hum of 50 Hz"},
      {"missing file",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder& s) {
         std::get<DatasetDistribution::Local>(d.distribution->form).path = s.file("absent.csv");
       },
       O::DatasetGap, "the record could not be read: *"},
      {"bad table",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder& s) {
         // The temporary stream closes at the end of the statement, so the table is complete on
         // disk before the check opens it.
         std::ofstream(s.file("bad.csv")) << "when,what\n1,2\n";
         std::get<DatasetDistribution::Local>(d.distribution->form).path = s.file("bad.csv");
       },
       O::DatasetGap, "the record could not be read: *"},
      {"outside the workspace",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder& s) {
         // check_enf takes no workspace path, so the case has to run the confinement step itself.
         // That step works on a list in place, hence the one-element vector and the copy back.
         std::get<DatasetDistribution::Local>(d.distribution->form).path = "/etc/passwd";
         std::vector<ReferenceDataset> loaded = {d};
         confine_dataset_distributions(loaded, s.path());
         d = loaded.front();
       },
       O::DatasetGap, "the distribution /etc/passwd lies outside the workspace; it is not read"},
      {"no rows over the span",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder& s) {
         // These rows end about 89900 s before kRecordStart, while the searched span begins about
         // 6000 s after it, so none of them falls inside.
         write_grid_csv(s.file("early.csv"), ou_record(1, kRecordStart - 90000, 100));
         std::get<DatasetDistribution::Local>(d.distribution->form).path = s.file("early.csv");
       },
       O::DatasetGap, "the record has no samples over the searched span"},
      {"rows shorter than the track",
       [](EnfAudio&, ReferenceDataset& d, orv::testing::ScratchFolder& s) {
         // The 300 rows do lie within the searched span but last only 299 s against a track of 599
         // s. That earns a different message from having no rows at all.
         write_grid_csv(s.file("short.csv"), ou_record(1, kTrueStart, 300));
         std::get<DatasetDistribution::Local>(d.distribution->form).path = s.file("short.csv");
       },
       O::DatasetGap, "the record does not cover the searched span"},
  };
  for (const auto& c : cases) {
    // A fresh Grid for each case keeps one change from leaking into the next.
    Grid g;
    c.change(g.audio, g.dataset, g.scratch);
    CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 600);
    EXPECT_EQ(o.outcome, c.outcome) << c.name << ": " << o.detail;
    // Only the start is compared for the read failures, since the text after the colon depends on
    // what went wrong and on the path.
    if (c.detail.ends_with('*')) {
      EXPECT_TRUE(o.detail.starts_with(c.detail.substr(0, c.detail.size() - 1))) << c.name << ": " << o.detail;
    } else {
      EXPECT_EQ(o.detail, c.detail) << c.name;
    }
    EXPECT_FALSE(o.band) << c.name;
    EXPECT_FALSE(o.searched) << c.name;
    EXPECT_FALSE(o.depth) << c.name;
    EXPECT_FALSE(o.basis) << c.name;
  }
  Grid g;
  // A recording without audio is kept apart from one whose audio holds no usable hum, which gives
  // NoSignal above.
  CheckOutcome none = check_enf(std::nullopt, g.dataset, 50, 0, 1, 0, 1, {});
  EXPECT_EQ(none.outcome, SolutionOutcome::ChannelAbsent);
  EXPECT_EQ(none.detail, "the recording has no audio channel");
}

TEST(CheckEnf, UntidyRecordsStillPlaceTheRecording) {
  // Duplicates (the first kept), unsorted rows and NaNs read as the clean record.
  Grid g;
  Rows messy = g.rows;
  std::reverse(messy.begin(), messy.end());
  // This row is about 100 s into the track, so a wrong value kept there would fall among the
  // samples that the true lag is compared with.
  const auto second =
      std::find_if(g.rows.begin(), g.rows.end(), [](const auto& r) { return r.first == kRecordStart + 7300; });
  ASSERT_NE(second, g.rows.end());
  messy.insert(messy.begin(), *second);     // the first of equal times is kept,
  messy.emplace_back(second->first, 47.0);  // so this wrong repeat is dropped
  messy.emplace_back(kTrueStart + 50.5, NAN);
  // The dataset already points at this path, so overwriting the file is enough to change what the
  // next check reads.
  write_grid_csv(g.csv, messy);
  CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 1800);
  ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
  EXPECT_LE(o.band->lower, kTrueStart);
  EXPECT_GE(o.band->upper, kTrueStart);
}

TEST(CheckEnf, WrongNominalOrCoarseRecords) {
  Grid g;
  // A 60 Hz record declared as this 50 Hz grid: no row is a 50 Hz grid's.
  Rows sixty = g.rows;
  // Adding 10 Hz puts the rows near 60 Hz, far beyond the 1 Hz allowed around the nominal, so they
  // become gaps instead of a record that excludes the claim.
  for (auto& r : sixty) r.second += 10;
  write_grid_csv(g.csv, sixty);
  CheckOutcome wrong = g.check(kTrueStart - 600, kTrueStart + 600, 1800);
  EXPECT_EQ(wrong.outcome, SolutionOutcome::DatasetGap);
  EXPECT_TRUE(wrong.detail.starts_with("the record has no samples over the searched span; ")) << wrong.detail;
  EXPECT_TRUE(wrong.detail.ends_with(" record rows more than 1 Hz from 50 Hz were read as gaps")) << wrong.detail;
  // Samples 5 s apart with a gap limit of 2 s: no reference point, so a gap.
  Rows coarse;
  for (size_t i = 0; i < g.rows.size(); i += 5) coarse.push_back(g.rows[i]);
  write_grid_csv(g.csv, coarse);
  CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 1800);
  EXPECT_EQ(o.outcome, SolutionOutcome::DatasetGap) << o.detail;
  // No fits out of no scored lags proves nothing about the claim. Excluded needs lags that were
  // scored and failed.
  EXPECT_NE(o.detail.find(" of 0 lags fit"), std::string::npos) << o.detail;
}

TEST(CheckEnf, AStatedAccuracyWidensTheTolerance) {
  Grid g;
  CheckOutcome stated = g.check(kTrueStart - 60, kTrueStart + 60, 120);
  g.dataset.accuracy_hz = 0.01;
  CheckOutcome wide = g.check(kTrueStart - 60, kTrueStart + 60, 120);
  // The offset of 10 skips the word and its space, and std::stod stops at the first character that
  // is not part of the number.
  auto tolerance = [](const std::string& d) { return std::stod(d.substr(d.find("tolerance ") + 10)); };
  // A stated accuracy of 0.01 Hz is 10 mHz, yet the tolerance grows by 9 mHz, not by the full 10.
  // The slack of 0.011 leaves room for rounding in the two printed values.
  EXPECT_NEAR(tolerance(wide.detail) - tolerance(stated.detail), 9.0, 0.011);
}

TEST(CheckEnf, EndlessSearchesAreNotRun) {
  Grid g;
  EnfSettings zero_step;
  // A zero step would never advance through the span. The tiny step further down would, but its
  // 2400 s span needs about 2.4 billion lags.
  zero_step.lag_step_s = 0;
  CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 600, zero_step);
  EXPECT_EQ(o.outcome, SolutionOutcome::Unmeasured) << o.detail;
  EnfSettings tiny_step;
  tiny_step.lag_step_s = 1e-6;
  EXPECT_EQ(g.check(kTrueStart - 600, kTrueStart + 600, 600, tiny_step).outcome, SolutionOutcome::Unmeasured);

  // Nine days of record a minute apart: read, but the span is not swept.
  Rows sparse;
  for (int i = 0; i <= 9 * 1440; ++i) sparse.emplace_back(kRecordStart + 60.0 * i, 50.0);
  write_grid_csv(g.csv, sparse);
  // With the margin the span is 8.8 days less 2400 s, about 8.77 days. It stays inside the
  // nine-day record, so the length limit decides here and not missing coverage.
  CheckOutcome long_span = g.check(kRecordStart + 3600, kRecordStart + 8.8 * 86400, 600);
  EXPECT_EQ(long_span.outcome, SolutionOutcome::Unmeasured) << long_span.detail;
  EXPECT_TRUE(long_span.detail.ends_with("is longer than 8 days; it is not run")) << long_span.detail;
}

TEST(CheckEnf, HostileTracksGiveAnOutcomeNotACrash) {
  Grid g;
  const std::vector<std::vector<imprints::HumPoint>> tracks = {
      {{NAN, 50, 0, 0, 0}, {3, 50.01, 0, 0, 0}},
      {{5, 50, 0, 0, 0}, {2, NAN, 0, 0, 0}, {9, 50, 0, 0, 0}},
      {{2, INFINITY, 0, 0, 0}, {1e300, 50, 0, 0, 0}},
      {{-1e9, 50, 0, 0, 0}, {2, 50, 0, 0, 0}},
  };
  // The exact outcome is left open; the rule is that such a track never yields a band and always
  // gives a reason. Times such as 1e300 or -1e9 would need an enormous reference if laid out at
  // ten points a second.
  for (const auto& points : tracks) {
    g.audio.track->points = points;
    CheckOutcome o = g.check(kTrueStart - 600, kTrueStart + 600, 600);
    EXPECT_NE(o.outcome, SolutionOutcome::Band) << o.detail;
    EXPECT_FALSE(o.detail.empty());
  }
}

// Hand-made reference tracks for the sweep itself.
ReferenceTrack ramp_reference(size_t points, double start) {
  // The sawtooth repeats every 37 points, or 3.7 s. A lag step of 0.5 s moves 5 points, so two
  // lags read the same values only when they are 18.5 s apart, and a 10 s sweep holds one exact
  // match at most.
  ReferenceTrack r;
  r.start = start;
  for (size_t j = 0; j < points; ++j) r.points.push_back(50 + 0.001 * static_cast<double>(j % 37));
  return r;
}

TEST(SearchLags, SingleFittingLagGivesAHalfStepBand) {
  ReferenceTrack ref = ramp_reference(2000, 0);
  std::vector<HumPair> pairs;
  // Pair k sits at 0.3 k seconds and copies point 30 + 3k, so the track matches at point 30, a lag
  // of 3.0 s.
  for (int k = 0; k < 20; ++k) pairs.push_back({0.1 * k * 3, ref.points[30 + 3 * k]});
  EnfTolerances tol{1e-6, 1e-6, 0.9, 1e-6, 0};
  LagSearch r = search_lags(pairs, ref, 0, 10, 0, 10, 0.5, tol);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.fitting, 1u);
  EXPECT_EQ(r.runs, 1u);
  EXPECT_EQ(r.indistinguishable, 1u);
  // A single fitting lag still stands for the half step on either side of it, giving 2.75 to 3.25
  // s.
  EXPECT_DOUBLE_EQ(r.band.lower, 3 - 0.25);
  EXPECT_DOUBLE_EQ(r.band.upper, 3 + 0.25);
  // Sweeping 0 to 10 s in steps of 0.5 with both ends included makes 21 lags.
  EXPECT_EQ(r.evaluated, 21u);
  EXPECT_EQ(r.best_rms, 0);
}

TEST(SearchLags, OnlyLagsWithinTheMarginOfTheBestFormTheBand) {
  ReferenceTrack ref;
  ref.start = 0;
  for (int j = 0; j < 400; ++j) ref.points.push_back(50.0);
  // A residual that grows away from lag 10: every lag fits, one is best.
  std::vector<HumPair> pairs;
  for (int k = 0; k < 10; ++k) pairs.push_back({static_cast<double>(k), 50.0});
  for (int j = 95; j <= 105; ++j) ref.points[j] = 50 + 0.001 * std::abs(j - 100);
  for (int j = 105; j < 400; ++j) ref.points[j] = 50 + 0.005 * ((j / 10) % 2);
  // Tolerances of 1 Hz dwarf residuals of at most 5 mHz, so each lag passes the tests and the tiny
  // band margin alone decides which lags form the band.
  EnfTolerances tol{1, 1, 0.5, 1, 1e-9};
  std::vector<LagScore> trace;
  LagSearch r = search_lags(pairs, ref, 0, 25, 0, 25, 0.5, tol, &trace, true);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.fitting, r.evaluated) << "every scored lag fits";
  EXPECT_LT(r.indistinguishable, r.fitting);
  EXPECT_GE(r.band.upper - r.band.lower, 0.5);
  EXPECT_LE(r.band.upper - r.band.lower, 3.0);
}

TEST(SearchLags, AnEmptyReferenceScoresNothing) {
  std::vector<HumPair> pairs = {{0, 50}, {1, 50}};
  LagSearch r = search_lags(pairs, ReferenceTrack{}, 0, 5, 0, 5, 0.5, EnfTolerances{1, 1, 0.9, 1, 0});
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.evaluated, 0u);
  // Lags 0 to 5 s in half steps make 11, all inside the claim and none scored. The best residual
  // then keeps its starting value of HUGE_VAL.
  EXPECT_EQ(r.uncovered_in_claim, 11u);
  EXPECT_EQ(r.best_rms, HUGE_VAL);
}

TEST(SearchLags, UnscorableLagsNearTheClaimCountAsUncovered) {
  ReferenceTrack ref = ramp_reference(200, 0);
  // Lag 9 reads points 90 and 100, and lag 10 reads points 100 and 110, so one missing point costs
  // two lags.
  ref.points[100] = NAN;
  std::vector<HumPair> pairs = {{0, 50}, {1, 50}};
  EnfTolerances tol{1, 1, 0.9, 1, 0};
  // Lags 9 and 10 need point 100; the point claim 10.4 lies between lags.
  LagSearch r = search_lags(pairs, ref, 0, 15, 10.4, 10.4, 0.5, tol);
  EXPECT_EQ(r.uncovered_in_claim, 1u) << "lag 10 lies within one step of 10.4";
  EXPECT_EQ(r.scored_near_claim, 1u) << "lag 10.5";
  // The sweep has 31 lags, less the two that need the missing point.
  EXPECT_EQ(r.evaluated, 29u);
  // Lags that cannot be scored far from the claim must not count against it.
  LagSearch none = search_lags(pairs, ref, 0, 15, 13, 14, 0.5, tol);
  EXPECT_EQ(none.uncovered_in_claim, 0u);
}

TEST(SearchLags, PrunedSweepAgreesWithTheDirectOneLagForLag) {
  Rows clean = ou_record(21, kRecordStart, 3600);
  Rows outage = clean;
  // Six rows go, leaving neighbours 7 s apart, beyond the 2 s gap limit. The track's true place
  // ends about 1802 s in, before the hole, so the right lag can still be found.
  outage.erase(outage.begin() + 2000, outage.begin() + 2006);
  const imprints::HumTrack track = track_from(clean, kRecordStart + 1500.7, 300, 0.002, 5);
  std::vector<HumPair> sorted = hum_track_pairs(track);
  std::vector<HumPair> shuffled = sorted;
  std::swap(shuffled[3], shuffled[200]);  // out of time order: no block bound, same answers
  struct Variant {
    const char* name;
    const Rows* rows;
    const std::vector<HumPair>* pairs;
  };
  for (const Variant& v : {Variant{"clean", &clean, &sorted}, Variant{"outage", &outage, &sorted},
                           Variant{"unsorted", &clean, &shuffled}}) {
    const std::vector<HumPair>& pairs = *v.pairs;
    SampledSeries series = series_from_samples(*v.rows, 2);
    const double g = kRecordStart + 10, h = kRecordStart + 3200;
    ReferenceTrack ref = reference_track(series, sorted.front().first + g, sorted.back().first + h, 4);
    EnfTolerances tol{0.004, 0.008, 0.9, 0.003, 2e-7};
    std::vector<LagScore> direct, pruned;
    LagSearch a = search_lags(pairs, ref, g, h, g + 1000, g + 1800, 0.5, tol, &direct, true, 7);
    // The two calls differ only in their trace and the direct flag. The final 7 matches the stride
    // of the score comparison below, where both sweeps must hold the same score.
    LagSearch b = search_lags(pairs, ref, g, h, g + 1000, g + 1800, 0.5, tol, &pruned, false, 7);
    ASSERT_EQ(direct.size(), pruned.size()) << v.name;
    size_t skipped = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
      ASSERT_EQ(direct[i].lag, pruned[i].lag) << v.name;
      ASSERT_EQ(direct[i].scored, pruned[i].scored) << v.name << " " << i;
      ASSERT_EQ(direct[i].fits, pruned[i].fits) << v.name << " " << i;
      // A NaN in the pruned trace marks a lag without a full score. Its scored and fits flags have
      // still been compared above, so pruning may save work but not change a verdict. Where a
      // score exists it must be equal to the last bit.
      if (std::isnan(pruned[i].mean_square)) {
        ++skipped;
      } else {
        ASSERT_EQ(direct[i].mean_square, pruned[i].mean_square) << v.name << " " << i;
      }
    }
    EXPECT_GT(skipped, direct.size() / 2) << v.name << ": the bound does rule lags out";
    EXPECT_TRUE(a.found) << v.name;
    EXPECT_EQ(a.band, b.band) << v.name;
    EXPECT_EQ(a.best_rms, b.best_rms) << v.name;
    EXPECT_EQ(a.fitting, b.fitting) << v.name;
    EXPECT_EQ(a.indistinguishable, b.indistinguishable) << v.name;
    EXPECT_EQ(a.runs, b.runs) << v.name;
    EXPECT_EQ(a.evaluated, b.evaluated) << v.name;
    EXPECT_EQ(a.uncovered_in_claim, b.uncovered_in_claim) << v.name;
    EXPECT_EQ(a.scored_near_claim, b.scored_near_claim) << v.name;
    if (v.rows == &outage) {
      EXPECT_LT(a.evaluated, direct.size()) << "the outage leaves lags unscored";
    }
    // What the judgement of the best reads: the lags scored in full, the fits,
    // the neighbourhood of the band, also once its margin is widened.
    ASSERT_EQ(a.scores.size(), b.scores.size()) << v.name;
    for (size_t j = 0; j < a.scores.size(); j += 7) {
      // NaN never equals itself, so lags without a score need their own test.
      if (std::isnan(a.scores[j])) {
        ASSERT_TRUE(std::isnan(b.scores[j])) << v.name << " " << j;
      } else {
        ASSERT_EQ(a.scores[j], b.scores[j]) << v.name << " " << j;
      }
    }
    EXPECT_EQ(a.fits, b.fits) << v.name;
    for (double widen : {1.0, 4.0, 16.0}) {
      // place_band works from the stored scores and replaces the earlier band. The pruned sweep
      // must therefore have kept enough scores around the best for margins up to 16 times the
      // original.
      place_band(a, g, 0.5, tol.band_margin * widen);
      place_band(b, g, 0.5, tol.band_margin * widen);
      EXPECT_EQ(a.band, b.band) << v.name << " " << widen;
      EXPECT_EQ(a.indistinguishable, b.indistinguishable) << v.name << " " << widen;
      EXPECT_EQ(a.close_lower, b.close_lower) << v.name << " " << widen;
      EXPECT_EQ(a.close_upper, b.close_upper) << v.name << " " << widen;
      EXPECT_EQ(a.open, b.open) << v.name << " " << widen;
      EXPECT_EQ(a.band_mean_square, b.band_mean_square) << v.name << " " << widen;
    }
  }
}

TEST(PlaceBand, HoldsEveryCloseLagAndSeesWhereABetterOneMayHide) {
  LagSearch r;
  r.scores = {5, 4, 3, 1.0, 1.1, 1.2, 3, 4, 5};
  r.fits = {0, 0, 0, 0, 1, 1, 0, 0, 0};
  r.fitting = 2;
  r.evaluated = 9;
  // The best fitting lag is 102 with 1.1, so the margin admits scores up to 1.6, which are lags
  // 101.5 to 102.5. Half a step is then added at each end.
  place_band(r, 100, 0.5, 0.5);
  ASSERT_TRUE(r.found);
  // Lag 101.5 misses a test but fits as closely: the band holds it.
  EXPECT_EQ(r.band, (BandInterval{101.5 - 0.25, 102.5 + 0.25}));
  // Only the close lags that pass the tests are counted, so 101.5 widens the band without entering
  // this number.
  EXPECT_EQ(r.indistinguishable, 2u);
  EXPECT_EQ(r.close_lower, 101.5);
  EXPECT_EQ(r.close_upper, 102.5);
  EXPECT_FLOAT_EQ(r.band_mean_square, 1.1f);
  EXPECT_EQ(r.band_lag, 102);
  // Closed, because the neighbours at 101 and 103 were both scored and lie outside the margin.
  EXPECT_FALSE(r.open);
  r.scores[6] = NAN;  // the next lag could not be scored
  place_band(r, 100, 0.5, 0.5);
  EXPECT_TRUE(r.open);
  r.scores[6] = 3;
  // The limit rises to 5.1 and takes in the scores of 5 at both ends, so the sweep stops before
  // the band does.
  place_band(r, 100, 0.5, 4);  // a wider margin reaches the end of the sweep
  EXPECT_TRUE(r.open);
  EXPECT_EQ(r.close_lower, 100);
}

TEST(ReferenceTrack, AgreesWithThePlainLookupPointForPoint) {
  Rows rows = ou_record(3, 1000, 600);
  // Rows 1299 and 1304 are left as neighbours. The record reaches past both ends of the reference,
  // so this hole is the sole source of invalid points.
  rows.erase(rows.begin() + 300, rows.begin() + 304);  // a 5 s outage
  SampledSeries series = series_from_samples(rows, 2);
  for (double frame : {4.0, 1.0, 0.3, 2.7}) {
    ReferenceTrack ref = reference_track(series, 1003.05, 1590, frame);
    // The span is 586.95 s. At 0.1 s a point that rounds up to 5870 intervals, so the last point
    // lies at 1590.05, just past the requested end.
    ASSERT_EQ(ref.points.size(), 5871u);
    // Samples are about half a second apart: a 4 s frame gives 8 intervals and 2.7 s gives 5.
    // Frames of 1 s and 0.3 s both give 2, where the Hann weights are 0, 1, 0 and the value is the
    // centre sample alone.
    uint64_t n = std::max<uint64_t>(static_cast<uint64_t>(std::llround(2 * frame)), 2);
    if (n < 3) n = 2;
    double total = 0;
    for (uint64_t k = 0; k <= n; ++k) total += (1 - std::cos(2 * std::numbers::pi * k / n)) / 2;
    size_t invalid = 0;
    for (size_t j = 0; j < ref.points.size(); ++j) {
      const double tj = 1003.05 + 0.1 * static_cast<double>(j);
      double sum = 0;
      bool valid = true;
      for (uint64_t k = 0; k <= n; ++k) {
        auto v = series_value_at(series, tj - frame / 2 + static_cast<double>(k) * frame / static_cast<double>(n));
        // The end samples carry no weight, yet a missing value there still makes the whole point
        // invalid.
        if (!v) {
          valid = false;
          break;
        }
        sum += (1 - std::cos(2 * std::numbers::pi * k / n)) / 2 * *v;
      }
      ASSERT_EQ(ref.valid(j), valid) << frame << " " << j;
      if (valid) {
        // Exact equality ties reference_track to this order of summing and dividing; a rearranged
        // sum could differ in the last bits.
        ASSERT_EQ(ref.points[j], sum / total) << frame << " " << j;
      } else {
        ++invalid;
      }
    }
    EXPECT_GT(invalid, 0u) << "the outage leaves points without a value";
  }
}

TEST(ReferenceTrack, LinearRecordIsItsOwnCentre) {
  Rows rows;
  for (int i = 0; i <= 100; ++i) rows.emplace_back(i, 50 + 0.001 * i);
  ReferenceTrack ref = reference_track(series_from_samples(rows, 2), 10, 20, 4);
  ASSERT_EQ(ref.points.size(), 101u);
  for (size_t j = 0; j < ref.points.size(); ++j) {
    ASSERT_TRUE(ref.valid(j));
    // A symmetric window over a straight line averages to the value at its centre, so the record
    // comes back unchanged.
    EXPECT_NEAR(ref.points[j], 50 + 0.001 * (10 + 0.1 * static_cast<double>(j)), 1e-12);
  }
  // A 4 s window centred on 99 reaches to 101, past the last row at 100.
  EXPECT_FALSE(reference_track(series_from_samples(rows, 2), 99, 100, 4).valid(0));
}

TEST(TrackSpread, PopulationDeviationWithoutCancellation) {
  std::vector<HumPair> pairs = {{0, 50.001}, {1, 50.003}};
  // The values lie 0.001 either side of their mean. Dividing by n gives 0.001, where dividing by n
  // - 1 would give about 0.0014.
  EXPECT_NEAR(track_spread(pairs), 0.001, 1e-12);
  std::vector<HumPair> same = {{0, 49.98}, {1, 49.98}, {2, 49.98}};
  // 49.98 has no exact binary form, so subtracting a squared mean from a mean of squares could
  // leave a small residue. The spread has to be exactly zero.
  EXPECT_EQ(track_spread(same), 0);
}

TEST(FrameNoise, SecondDifferenceRemovesTheWander) {
  // A steady ramp plus white noise: the one- and two-lag differences share
  // the noise, the ramp cancels, and the noise comes back.
  Gauss g(9);
  std::vector<HumPair> pairs;
  for (int k = 0; k < 4000; ++k) pairs.push_back({2.0 + k, 50 + 1e-5 * k + 0.002 * g()});
  FrameNoise n = frame_noise(pairs, 4, 1);
  ASSERT_TRUE(n.measured);
  EXPECT_NEAR(n.noise_hz, 0.002, 0.0002);
  // Six frames span 5 s, so some lie 4 s apart but none 8 s apart. The two-lag difference does not
  // exist and the noise cannot be measured.
  EXPECT_FALSE(frame_noise(std::vector<HumPair>(pairs.begin(), pairs.begin() + 6), 4, 1).measured);
}

}  // namespace
}  // namespace orv::geocode
