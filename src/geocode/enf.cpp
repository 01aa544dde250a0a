#include "geocode/enf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "geocode/distribution_reads.hpp"

namespace orv::geocode {

namespace {

using imprints::ImprintOutcome;
using imprints::ImprintReading;

// Claims are at most 7 days long and searched an hour either side; a longer
// span, or more lags than a week at a twentieth of the default step, is a
// setting gone wrong, not a search to run.
constexpr double kMaxSearchSpanS = 8 * 86400;
constexpr uint64_t kMaxLags = 30'000'000;
// Two weeks of 0.1 s points (about 100 MB).
constexpr uint64_t kMaxReferencePoints = 14 * 864'000;

// series_value_at with a cursor: queries that mostly move forward find their
// sample by a short walk instead of a binary search. Same steps, same value.
class SeriesCursor {
 public:
  explicit SeriesCursor(const SampledSeries& s) : s_(s) {}

  std::optional<double> value_at(double t) {
    const auto& times = s_.times;
    if (times.empty() || std::isnan(t) || t < times.front() || t > times.back()) return std::nullopt;
    // i = the number of sample times <= t.
    if (i_ > 0 && times[i_ - 1] > t) {
      i_ = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    } else {
      size_t walked = 0;
      while (i_ < times.size() && times[i_] <= t && walked < 16) ++i_, ++walked;
      if (i_ < times.size() && times[i_] <= t)
        i_ = static_cast<size_t>(std::upper_bound(times.begin() + i_, times.end(), t) - times.begin());
    }
    const size_t i = i_;
    if (i == times.size()) return s_.values.back();
    if (times[i - 1] == t) return s_.values[i - 1];
    double t0 = times[i - 1], t1 = times[i];
    if (t1 - t0 > s_.max_gap_s) return std::nullopt;
    double v0 = s_.values[i - 1], v1 = s_.values[i];
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
  }

 private:
  const SampledSeries& s_;
  size_t i_ = 0;
};

CheckOutcome early(SolutionOutcome outcome, std::string detail) {
  CheckOutcome o;
  o.outcome = outcome;
  o.detail = std::move(detail);
  return o;
}

std::string num(double x) { return core::shortest_positional(x); }

// The residuals of one lag, or false when a pair falls off the reference.
// Branch-free over the pairs: an invalid point is NaN and poisons the sum,
// a pair off either end or needing a missing next point sets `off`.
bool residuals_at(std::span<const HumPair> pairs, const ReferenceTrack& ref, double lag, std::vector<double>& out,
                  double& sum) {
  const double* p = ref.points.data();
  const size_t count = ref.points.size();
  const double limit = static_cast<double>(count);
  sum = 0;
  if (count == 0) return false;
  out.resize(pairs.size());
  bool off = false;
  for (size_t k = 0; k < pairs.size(); ++k) {
    const double x = (pairs[k].first + lag - ref.start) / ref.step;
    const bool inside = x >= 0 && x < limit;
    off |= !inside;
    const size_t j = inside ? static_cast<size_t>(x) : 0;
    const double fraction = x - static_cast<double>(j);
    const bool needs_next = fraction > 0;
    off |= needs_next && j + 1 >= count;
    const double v0 = p[j];
    const double v1 = p[j + 1 < count ? j + 1 : j];
    const double value = needs_next ? v0 + (v1 - v0) * fraction : v0;
    const double r = pairs[k].second - value;
    out[k] = r;
    sum += r;
  }
  return !off && !std::isnan(sum);
}

// Median by selection; the mean of the two middle values for an even count.
double median_in_place(std::vector<double>& v) {
  const size_t n = v.size(), mid = n / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (n % 2) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2;
}

// Rounding both sums may carry, taken off a bound so it stays below.
constexpr double kBoundSlack = 1e-9;

// Lags whose frames all fall on valid points with a next point after them
// are scored for sure; their residuals are made in blocks, and the lag is
// dropped as soon as the frames so far already bound its mean square above
// what could fit or beat the best. Needs the frames in time order.
class PrefixBound {
 public:
  PrefixBound(std::span<const HumPair> pairs, const ReferenceTrack& ref, bool off) : pairs_(pairs), ref_(ref) {
    enabled_ =
        !off && !ref.points.empty() &&
        std::is_sorted(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; }) &&
        std::isfinite(pairs.front().first) && std::isfinite(pairs.back().first);
    if (!enabled_) return;
    for (size_t j = 0; j < ref.points.size(); ++j)
      if (std::isnan(ref.points[j])) invalid_.push_back(j);
  }

  bool covers(double lag) const {
    if (!enabled_) return false;
    const double first = x_of(0, lag), last = x_of(pairs_.size() - 1, lag);
    if (!(first >= 0) || !(last + 1 < static_cast<double>(ref_.points.size()))) return false;
    // x rises with the frame's time, so the points used lie in [floor(first), floor(last) + 1].
    const auto lo = static_cast<size_t>(first), hi = static_cast<size_t>(last) + 1;
    auto it = std::lower_bound(invalid_.begin(), invalid_.end(), lo);
    return it == invalid_.end() || *it > hi;
  }

  // Fills `out` with the residuals (as residuals_at would) and gives false,
  // or gives true once the frames so far put the mean square above `limit`.
  bool residuals_until_above(double lag, double limit, std::vector<double>& out) const {
    const double* p = ref_.points.data();
    const size_t n = pairs_.size();
    out.resize(n);
    double count = 0, mean = 0, m2 = 0;
    for (size_t a = 0; a < n; a += kBlock) {
      const size_t b = std::min(n, a + kBlock);
      double block_sum = 0;
      for (size_t k = a; k < b; ++k) {
        const double x = x_of(k, lag);
        const auto j = static_cast<size_t>(x);
        const double fraction = x - static_cast<double>(j);
        const double v0 = p[j];
        const double value = fraction > 0 ? v0 + (p[j + 1] - v0) * fraction : v0;
        out[k] = pairs_[k].second - value;
        block_sum += out[k];
      }
      // Chan's update of the running mean and sum of squared deviations.
      const double nb = static_cast<double>(b - a), block_mean = block_sum / nb;
      double block_m2 = 0;
      for (size_t k = a; k < b; ++k) block_m2 += (out[k] - block_mean) * (out[k] - block_mean);
      const double delta = block_mean - mean, total = count + nb;
      m2 += block_m2 + delta * delta * count * nb / total;
      mean += delta * nb / total;
      count = total;
      if (m2 / static_cast<double>(n) * (1 - kBoundSlack) > limit) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kBlock = 64;
  double x_of(size_t k, double lag) const { return (pairs_[k].first + lag - ref_.start) / ref_.step; }

  std::span<const HumPair> pairs_;
  const ReferenceTrack& ref_;
  std::vector<size_t> invalid_;
  bool enabled_ = false;
};

}  // namespace

std::vector<HumPair> hum_track_pairs(const imprints::HumTrack& track) {
  std::vector<HumPair> pairs;
  pairs.reserve(track.points.size());
  for (const auto& p : track.points) pairs.emplace_back(p.time_s, p.frequency_hz);
  return pairs;
}

ReferenceTrack reference_track(const SampledSeries& record, double start, double end, double frame_s) {
  ReferenceTrack ref;
  ref.start = start;
  ref.step = 0.1;
  uint64_t n = core::saturating_round<uint64_t>(2 * frame_s);
  if (n < 3) n = 2;
  n = std::min<uint64_t>(n, 1u << 16);  // a frame of hours is no frame
  std::vector<double> weights(n + 1);
  double total = 0;
  for (uint64_t k = 0; k <= n; ++k) {
    weights[k] = (1 - std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n))) / 2;
    total += weights[k];
  }
  const uint64_t last = core::saturating_cast<uint64_t>(std::ceil((end - start) / 0.1));
  if (!(end >= start) || last >= kMaxReferencePoints) return ref;
  ref.points.resize(last + 1);
  // One cursor per tap: each tap's query times rise with the point.
  std::vector<SeriesCursor> cursors(n + 1, SeriesCursor(record));
  for (uint64_t j = 0; j <= last; ++j) {
    const double tj = start + 0.1 * static_cast<double>(j);
    double sum = 0;
    bool valid = true;
    for (uint64_t k = 0; k <= n && valid; ++k) {
      auto v = cursors[k].value_at(tj - frame_s / 2 + static_cast<double>(k) * frame_s / static_cast<double>(n));
      valid = v.has_value();
      if (valid) sum += weights[k] * *v;
    }
    ref.points[j] = valid ? sum / total : NAN;
  }
  return ref;
}

MeanSquareStep mean_square_step(std::span<const HumPair> pairs, double lag, double tolerance_s) {
  MeanSquareStep r;
  double sum = 0;
  size_t partner = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const double target = pairs[i].first + lag;
    // Times rise, so the partner of the next frame is never earlier.
    while (partner < pairs.size() && pairs[partner].first < target - tolerance_s) ++partner;
    if (partner == pairs.size()) break;
    if (std::fabs(pairs[partner].first - target) < tolerance_s) {
      const double d = pairs[partner].second - pairs[i].second;
      sum += d * d;
      ++r.count;
    }
  }
  r.mean_square = r.count ? sum / static_cast<double>(r.count) : NAN;
  return r;
}

FrameNoise frame_noise(std::span<const HumPair> pairs, double lag, double hop_s) {
  // The frame a whole number of hops later, found within half a hop.
  double hop = hop_s > 0 && std::isfinite(hop_s) ? hop_s : 0.002;
  const double hops = std::max(1.0, std::round(lag / hop));
  const double step = hops * hop;
  const double tolerance = hop / 2;
  const MeanSquareStep one = mean_square_step(pairs, step, tolerance);
  if (one.count < 3) return {false, 0};
  const MeanSquareStep two = mean_square_step(pairs, 2 * step, tolerance);
  const double d = two.count > 2 ? (2 * one.mean_square - two.mean_square) / 2 : NAN;
  return {true, d > 0 ? std::sqrt(d) : std::sqrt(one.mean_square / 2)};
}

LagSearch search_lags(std::span<const HumPair> pairs, const ReferenceTrack& reference, double lag_from, double lag_to,
                      double claim_from, double claim_to, double step, const EnfTolerances& tol,
                      std::vector<LagScore>* trace, bool direct) {
  LagSearch r;
  if (pairs.empty() || !(step > 0)) return r;
  const uint64_t last = core::saturating_cast<uint64_t>(std::floor((lag_to - lag_from) / step));
  if (last >= kMaxLags) return r;
  const double rms2 = tol.rms * tol.rms;
  const double needed = tol.fraction * static_cast<double>(pairs.size());
  const double n = static_cast<double>(pairs.size());
  const PrefixBound bound(pairs, reference, direct);
  std::vector<double> res;
  std::vector<std::pair<double, double>> fitting;  // lag, mean square
  double best_ms = HUGE_VAL;
  bool previous_fit = false;
  for (uint64_t j = 0; j <= last; ++j) {
    const double lag = lag_from + static_cast<double>(j) * step;
    const bool near_claim = claim_from - step <= lag && lag <= claim_to + step;
    LagScore score{lag, false, false, NAN};
    // The mean square about the mean bounds the one about any median from
    // below, and so does that of any first part of the frames, scaled by its
    // share; a lag it rules out for the fit and for the best needs no median.
    const double ruled_out_above = std::fmax(rms2, best_ms);
    bool pruned = false;
    double sum = 0;
    bool scored;
    if (bound.covers(lag)) {
      scored = true;
      pruned = bound.residuals_until_above(lag, ruled_out_above, res);
    } else {
      scored = residuals_at(pairs, reference, lag, res, sum);
      if (scored && !direct) {
        const double mean = sum / n;
        double var = 0;
        for (double x : res) var += (x - mean) * (x - mean);
        pruned = var / n * (1 - kBoundSlack) > ruled_out_above;
      }
    }
    if (!scored) {
      if (near_claim) ++r.uncovered_in_claim;
      previous_fit = false;
      if (trace) trace->push_back(score);
      continue;
    }
    score.scored = true;
    ++r.evaluated;
    if (near_claim) ++r.scored_near_claim;
    if (pruned) {
      previous_fit = false;
      if (trace) trace->push_back(score);
      continue;
    }
    const double m = median_in_place(res);
    double ms = 0;
    uint64_t within = 0;
    for (double x : res) {
      const double d = x - m;
      ms += d * d;
      if (std::fabs(d) <= tol.frame) ++within;
    }
    ms /= n;
    score.mean_square = ms;
    best_ms = std::fmin(best_ms, ms);
    const bool fits = std::sqrt(ms) <= tol.rms && static_cast<double>(within) >= needed && std::fabs(m) <= tol.offset;
    if (fits) {
      fitting.emplace_back(lag, ms);
      ++r.fitting;
      if (!previous_fit) ++r.runs;
    }
    previous_fit = fits;
    score.fits = fits;
    if (trace) trace->push_back(score);
  }
  r.best_rms = std::sqrt(best_ms);
  if (!fitting.empty()) {
    double least = HUGE_VAL;
    for (const auto& f : fitting) least = std::fmin(least, f.second);
    const double threshold = least + tol.band_margin;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const auto& [lag, ms] : fitting) {
      if (ms > threshold) continue;
      ++r.indistinguishable;
      lo = std::fmin(lo, lag);
      hi = std::fmax(hi, lag);
    }
    r.band = {lo - step / 2, hi + step / 2};
    r.found = true;
  }
  return r;
}

double track_spread(std::span<const HumPair> pairs) {
  if (pairs.empty()) return NAN;
  const double n = static_cast<double>(pairs.size());
  // Deviations from the first frequency keep the squares small before the
  // usual two passes.
  const double base = pairs.front().second;
  double mean = 0;
  for (const auto& p : pairs) mean += p.second - base;
  mean /= n;
  double sum = 0;
  for (const auto& p : pairs) {
    const double d = p.second - base - mean;
    sum += d * d;
  }
  return std::sqrt(sum / n);
}

CheckOutcome check_enf(const std::optional<EnfAudio>& audio, const ReferenceDataset& dataset, double nominal_hz,
                       double claim_from, double claim_to, double search_from, double search_to,
                       const EnfSettings& settings) {
  using O = SolutionOutcome;
  if (!audio) return early(O::ChannelAbsent, "the recording has no audio channel");
  if (!dataset.distribution) return early(O::DatasetGap, "the dataset has no distribution");
  const auto* local = dataset.distribution->local();
  if (!local) return early(O::DatasetGap, "the distribution is remote; nothing is fetched, so it was not read");
  if (local->format.kind != DatasetFormat::Kind::GridFrequencyCsv)
    return early(O::DatasetGap, "the distribution is not a grid-frequency CSV");

  const auto& finding = audio->finding;
  if (finding.outcome == ImprintOutcome::NoSignal || finding.outcome == ImprintOutcome::PreconditionUnmet)
    return early(O::NoSignal, finding.detail);
  if (finding.outcome == ImprintOutcome::BelowResolution) return early(O::BelowResolution, finding.detail);
  if (!audio->track || audio->track->points.empty()) return early(O::NoSignal, finding.detail);
  const imprints::HumTrack& track = *audio->track;
  if (std::fabs(track.nominal_hz - nominal_hz) > 1) {
    CheckOutcome o = early(O::Excluded, fmt::format("hum at {} Hz nominal; this grid runs at {} Hz",
                                                    num(track.nominal_hz), num(nominal_hz)));
    o.searched = SearchedSpan{search_from, search_to};
    o.depth = 2;
    o.basis = Basis::Derived;
    return o;
  }
  if (finding.reading == ImprintReading::Incoherent)
    return early(O::PreconditionUnmet,
                 fmt::format("hum is present but does not behave as a grid's: {}", finding.detail));

  const std::vector<HumPair> pairs = hum_track_pairs(track);
  const double t0 = pairs.front().first, t1 = pairs.back().first;
  const double w = audio->config.window_s;
  // Confined after the catalogue load: only a path inside the workspace
  // reaches here, or the reason it was refused.
  if (local->refused) return early(O::DatasetGap, *local->refused);
  // Opened inside the workspace, and read once for all the run's checks of this span.
  const auto read =
      read_grid_distribution(*local, search_from + t0 - w, search_to + t1 + w, settings.max_record_gap_s);
  if (!read) return early(O::DatasetGap, fmt::format("the record could not be read: {}", read.error()));
  const SampledSeries* record = read->get();
  if (record->times.empty()) return early(O::DatasetGap, "the record has no samples over the searched span");

  // fmax and fmin ignore a bound that computes as NaN.
  const double g = std::fmax(search_from, record->times.front() - t0 + w / 2);
  const double h = std::fmin(search_to, record->times.back() - t1 - w / 2);
  if (!(g <= h)) return early(O::DatasetGap, "the record does not cover the searched span");
  const double step = settings.lag_step_s;
  if (h - g > kMaxSearchSpanS)
    return early(O::Unmeasured, fmt::format("a search of {} s is longer than 8 days; it is not run", num(h - g)));
  if (!(step > 0) || !((h - g) / step < static_cast<double>(kMaxLags)))
    return early(O::Unmeasured,
                 fmt::format("a search of {} s in lag steps of {} s is too long to run", num(h - g), num(step)));

  const ReferenceTrack reference = reference_track(*record, t0 + g, t1 + h, w);
  const double accuracy = dataset.accuracy_hz ? *dataset.accuracy_hz : settings.reference_half_width_hz;
  const double half_width = audio->config.frame_half_width_hz;
  const FrameNoise noise = frame_noise(pairs, w, audio->config.hop_s);
  const double nu = noise.measured ? noise.noise_hz : half_width;
  const double sigma = std::fmax(nu, half_width / 2);
  const double frames = std::fmax((t1 - t0 + w) / w, 1.0);

  EnfTolerances tol;
  tol.rms = std::sqrt(1 + settings.fit_tolerance * std::sqrt(2 / frames)) * sigma + accuracy;
  tol.frame = settings.frame_tolerance * sigma + accuracy;
  tol.fraction = settings.min_fitting_fraction;
  tol.offset = 1.25 * settings.fit_tolerance * sigma / std::sqrt(frames) +
               nominal_hz * settings.clock_tolerance_ppm * 1e-6 + accuracy;
  tol.band_margin = (settings.band_tolerance * sigma) * (settings.band_tolerance * sigma) / frames;

  const LagSearch result = search_lags(pairs, reference, g, h, claim_from, claim_to, step, tol);
  const double spread = track_spread(pairs);

  std::string detail = fmt::format(
      "harmonic {} of {} Hz, {} frames over {} s, spread {} mHz, frame noise {} mHz{}; {} of {} lags fit in {} "
      "run(s), {} indistinguishable from the best (best RMS {} mHz, tolerance {} mHz)",
      track.harmonic, num(track.nominal_hz), pairs.size(), core::fixed_decimals(t1 - t0, 0),
      core::fixed_decimals(1000 * spread, 1), core::fixed_decimals(1000 * sigma, 1),
      noise.measured ? "" : " (declared)", result.fitting, result.evaluated, result.runs, result.indistinguishable,
      core::fixed_decimals(1000 * result.best_rms, 2), core::fixed_decimals(1000 * tol.rms, 2));
  if (tol.rms > spread) detail += "; the track varies less than the tolerance, so it fits every flat stretch";

  CheckOutcome o;
  o.searched = SearchedSpan{g, h};
  if (result.found) {
    const double widen = std::fabs(settings.start_half_width_s);
    o.outcome = O::Band;
    o.band = BandInterval{result.band.lower - widen, result.band.upper + widen};
    o.detail = std::move(detail);
    o.depth = 2;
    o.basis = Basis::Derived;
  } else if (result.uncovered_in_claim == 0 && result.scored_near_claim > 0 && g <= claim_from && claim_to <= h) {
    o.outcome = O::Excluded;
    o.detail = std::move(detail);
    o.depth = 2;
    o.basis = Basis::Derived;
  } else {
    o.outcome = O::DatasetGap;
    o.detail = fmt::format("{}; the record does not cover the whole claimed window", detail);
  }
  return o;
}

}  // namespace orv::geocode
