#pragma once
// Grid-frequency matching: the recording's hum track slid along a grid record
// gives the band of first-sample times that fit, or excludes a claimed window.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geocode/check_outcome.hpp"
#include "geocode/datasets.hpp"
#include "geocode/sampled_series.hpp"
#include "imprints/findings.hpp"
#include "imprints/hum.hpp"
#include "imprints/settings.hpp"

namespace orv::geocode {

// What the check is given of the audio.
struct EnfAudio {
  std::optional<imprints::HumTrack> track;  // the tracker's best track
  imprints::ImprintFinding finding;         // the mains-hum finding
  imprints::ImprintsConfig config;          // window_s, hop_s, frame_half_width_hz are read
};

struct EnfSettings {
  double reference_half_width_hz = 0.001;  // record accuracy when the dataset states none
  double clock_tolerance_ppm = 100;        // recorder sample-clock error allowed
  double fit_tolerance = 3;                // standard errors for the RMS and the median offset
  double frame_tolerance = 3;              // noise widths within which one frame fits
  double band_tolerance = 3;               // noise widths (by frame count) of an indistinguishable lag
  double min_fitting_fraction = 0.9;       // share of frames that must fit
  double lag_step_s = 0.5;                 // spacing of the trial lags
  double max_record_gap_s = 2.0;           // widest record gap that is interpolated
  double start_half_width_s = 0.1;         // widening of a found band on each side
  // A band is given only when fits as good as the best are expected at most
  // this many times by chance among the independent stretches searched
  // (chance_fits in enf_chance). Chosen on the reliability sweep of
  // bench/enf_sweep (5 600 checks): no best fit away from the truth was
  // expected fewer than 1.8e-4 times, while a true one on the rich grid from
  // 2 minutes on was expected at most 4.4e-6 times. 1e-5 lies between, nearer
  // the true side, since a wrong band costs more than a missing one; short or
  // weak recordings fall on both sides, so they may get no band.
  double decisive_chance_fits = 1e-5;
  // An exclusion needs a best fit at least this ordinary: one that chance
  // explains less well may be the recording itself, missing the tolerance.
  double ordinary_chance_fits = 0.01;
};

// The record as one frame would see it, on a 0.1 s grid. A point without a
// value (the record has none somewhere under its frame) holds NaN: valid
// points are always finite, so the flag costs no memory of its own.
struct ReferenceTrack {
  std::vector<double> points;  // frequency in Hz, NaN where invalid
  double start = 0;            // Unix seconds of point 0
  double step = 0.1;

  bool valid(size_t j) const { return j < points.size() && !std::isnan(points[j]); }
};

struct EnfTolerances {
  double rms = 0;          // Hz
  double frame = 0;        // Hz
  double fraction = 0;     // share of frames
  double offset = 0;       // Hz, on the median residual
  double band_margin = 0;  // Hz², on a mean square
};

struct LagSearch {
  bool found = false;
  BandInterval band;  // lower and upper lag
  uint64_t fitting = 0;
  uint64_t indistinguishable = 0;
  uint64_t runs = 0;
  uint64_t evaluated = 0;
  // Lags within one lag step of the claimed window that could not be scored.
  uint64_t uncovered_in_claim = 0;
  // Lags within one lag step of the claimed window that were scored.
  uint64_t scored_near_claim = 0;
  double best_rms = HUGE_VAL;  // Hz; +inf when no lag was scored
  // The least and greatest scored lag (fitting or not) within the band
  // margin of the band's mean square (of the best scored lag when none
  // fits), and whether an end of that set meets a lag that could not be
  // scored or the end of the sweep: a better fit may then lie beyond.
  double close_lower = NAN, close_upper = NAN;
  bool open = false;
  double band_mean_square = NAN;  // the least fitting lag's (the best one's when none fits)
  double band_lag = NAN;          // and its lag
  // Every lag's mean square as the sweep left it: NaN where it could not be
  // scored, +inf where the bound ruled it out; exact at every lag the sweep
  // was asked to score in full.
  std::vector<float> scores;
  std::vector<uint8_t> fits;  // 1 where the lag fits
};

// One lag of a sweep, for comparing the pruned sweep with the direct one.
struct LagScore {
  double lag = 0;
  bool scored = false;
  bool fits = false;
  double mean_square = 0;  // about the median; NaN where the pruned sweep skipped the median
};

using HumPair = std::pair<double, double>;  // time_s, frequency_hz

std::vector<HumPair> hum_track_pairs(const imprints::HumTrack& track);

// The record Hann-averaged over one frame around each 0.1 s point of [start, end];
// no points for a span past two weeks.
ReferenceTrack reference_track(const SampledSeries& record, double start, double end, double frame_s);

struct FrameNoise {
  bool measured = false;
  double noise_hz = 0;
  // The differences did not separate noise from wander ((2m₁ − m₂)/2 ≤ 0), so
  // noise_hz is √(m₁/2), what one window's wander and noise come to together.
  bool wander_only = false;
};
struct MeanSquareStep {
  uint64_t count = 0;
  double mean_square = 0;  // NaN with count 0
};

// Pairs each frame with the first one `lag` later, within `tolerance_s`.
MeanSquareStep mean_square_step(std::span<const HumPair> pairs, double lag, double tolerance_s);
// The frame noise from the differences of frames one and two lags apart. The
// partner is the frame a whole number of hops later (tolerance half a hop), so
// rates whose hop is not a whole millisecond still get a measured noise.
FrameNoise frame_noise(std::span<const HumPair> pairs, double lag, double hop_s);

// Scores the lags lag_from + j × step up to lag_to. Lags whose mean square
// about the mean already rules them out skip their median; `trace`, when
// given, receives every lag, and `direct` turns the skipping off. Every
// `full_every`-th lag (j a multiple of it; 0 for none) is scored in full, so
// its score can stand for the chance fits around it.
LagSearch search_lags(std::span<const HumPair> pairs, const ReferenceTrack& reference, double lag_from, double lag_to,
                      double claim_from, double claim_to, double step, const EnfTolerances& tolerances,
                      std::vector<LagScore>* trace = nullptr, bool direct = false, uint64_t full_every = 0);

// The band, its indistinguishable count and the lags close to it, from the
// sweep's scores with this band margin (at most 16 times the sweep's own).
void place_band(LagSearch& search, double lag_from, double step, double band_margin);

// Population standard deviation of the frequencies.
double track_spread(std::span<const HumPair> pairs);

// The check for one grid emitter. The dataset's local distribution is read
// as confine_dataset_distributions left it: a refused one is a dataset gap
// with its own text.
CheckOutcome check_enf(const std::optional<EnfAudio>& audio, const ReferenceDataset& dataset, double nominal_hz,
                       double claim_from, double claim_to, double search_from, double search_to,
                       const EnfSettings& settings);

}  // namespace orv::geocode
