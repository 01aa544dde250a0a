#include "geocode/enf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "geocode/distribution_reads.hpp"
#include "geocode/enf_chance.hpp"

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

// A logger fault writes rows no grid could run at (0 Hz, say); such a row is
// no value, so the rows either side are joined only across a short gap.
constexpr double kOffNominalHz = 1;

bool off_nominal(double hz, double nominal_hz) { return !(std::fabs(hz - nominal_hz) <= kOffNominalHz); }

uint64_t count_off_nominal_samples(const SampledSeries& record, double nominal_hz) {
  return static_cast<uint64_t>(
      std::count_if(record.values.begin(), record.values.end(), [&](double v) { return off_nominal(v, nominal_hz); }));
}

void drop_off_nominal_samples(SampledSeries& record, double nominal_hz) {
  size_t kept = 0;
  for (size_t i = 0; i < record.times.size(); ++i) {
    if (off_nominal(record.values[i], nominal_hz)) continue;
    record.times[kept] = record.times[i];
    record.values[kept] = record.values[i];
    ++kept;
  }
  record.times.resize(kept);
  record.values.resize(kept);
}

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

// See snr_frame_noise and chance_spacing.
constexpr double kSnrNoiseHzS = 0.4;
constexpr double kChanceSamplesPerSpan = 64;
// An exclusion needs a track whose spread is this many times its noise.
constexpr double kRecognisedSpread = 3;
// How far widened_margin may widen the sweep's band margin.
constexpr double kMaxMarginWidening = 16;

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

// The frequency error a frame's peak-to-median power ratio ρ allows, about
// 0.4 Hz·s / (T √ρ) for a frame of T seconds (measured on hums under white
// noise, where it is 0.8 to 1 of the real scatter), as RMS over the frames and
// at the fundamental.
double snr_frame_noise(const imprints::HumTrack& track, double window_s) {
  if (track.points.empty() || !(window_s > 0) || track.harmonic == 0) return 0;
  double sum = 0;
  for (const auto& p : track.points) {
    const double inverse = std::pow(10.0, -p.snr_median_db / 10);
    sum += std::isfinite(inverse) ? inverse : 0;
  }
  const double rms = std::sqrt(sum / static_cast<double>(track.points.size()));
  return kSnrNoiseHzS / window_s * rms / static_cast<double>(track.harmonic);
}

// Lags scored in full to stand for the chance fits: about 64 per track span,
// so a stretch of the record holds several and the full scores stay a small
// share of the sweep.
uint64_t chance_spacing(double span, double step) {
  if (!(step > 0) || !(span > 0)) return 1;
  return std::max<uint64_t>(1, core::saturating_cast<uint64_t>(std::floor(span / kChanceSamplesPerSpan / step)));
}

// 1 + 2 Σ ρ(k) of a regular series (NaN where it has no value), about the
// one mean of its values, for k = 1 … longest up to the first k whose
// correlation is not positive or that fewer than 3 pairs reach; NaN when the
// values do not vary.
double positive_integral_scale(std::span<const double> values, uint64_t longest) {
  double mean = 0, count = 0;
  for (double v : values)
    if (!std::isnan(v)) mean += v, ++count;
  if (count < 3) return NAN;
  mean /= count;
  double var = 0;
  for (double v : values)
    if (!std::isnan(v)) var += (v - mean) * (v - mean);
  var /= count;
  if (!(var > 0)) return NAN;
  double scale = 1;
  for (uint64_t k = 1; k <= longest && k < values.size(); ++k) {
    double sum = 0;
    uint64_t pairs = 0;
    for (size_t i = 0; i + k < values.size(); ++i) {
      if (std::isnan(values[i]) || std::isnan(values[i + k])) continue;
      sum += (values[i] - mean) * (values[i + k] - mean);
      ++pairs;
    }
    if (pairs < 3) break;
    const double rho = sum / static_cast<double>(pairs) / var;
    if (!(rho > 0)) break;
    scale += 2 * rho;
  }
  return scale;
}

// The same over `values` (one per frame), in frames: the frames one
// correlation time holds. Frames may be missing, so each lands on its hop.
double integral_scale(std::span<const HumPair> pairs, std::span<const double> values, double hop_s, uint64_t longest) {
  if (values.empty() || values.size() > pairs.size() || !(hop_s > 0)) return 1;
  // Frames of one recording on one hop: weeks of them fit the bound.
  constexpr double kMostSlots = 1 << 22;
  const double first = pairs.front().first;
  std::vector<double> regular;
  for (size_t i = 0; i < values.size(); ++i) {
    const double slot = std::round((pairs[i].first - first) / hop_s);
    if (!(slot >= 0 && slot < kMostSlots)) return 1;
    const auto at = static_cast<size_t>(slot);
    if (at >= regular.size()) regular.resize(at + 1, NAN);
    regular[at] = values[i];
  }
  const double scale = positive_integral_scale(regular, longest);
  return std::isnan(scale) ? 1 : scale;
}

// The band margin a lag's mean square may exceed the best one's by. Near the
// best, the excess is the record's own change between the two lags (d) less
// twice the residuals' product with it; within band_tolerance standard errors
// of that product lie the lags whose excess is below (2 t σᵣ)²/n, σᵣ the
// residual RMS at the best lag and n the independent frames: the track's span
// over the residuals' correlation time, at least one window. Never narrower
// than the margin the sweep used, at most kMaxMarginWidening times it.
double widened_margin(std::span<const HumPair> pairs, const ReferenceTrack& ref, double lag, double window_s,
                      double hop_s, double margin, double band_tolerance) {
  std::vector<double> res;
  double sum = 0;
  if (!(window_s > 0) || !(hop_s > 0) || !(margin > 0) || !residuals_at(pairs, ref, lag, res, sum)) return margin;
  const double m = median_in_place(res);
  // residuals_at keeps the frames' order, which placing them on their hops needs.
  residuals_at(pairs, ref, lag, res, sum);
  double var = 0;
  for (double& x : res) {
    x -= m;
    var += x * x;
  }
  var /= static_cast<double>(res.size());
  if (!(var > 0)) return margin;
  const double scale =
      integral_scale(pairs, res, hop_s, static_cast<uint64_t>(std::fmin(kMaxMarginWidening * window_s / hop_s, 1e6)));
  const double correlation_s = std::fmax(scale * hop_s, window_s);
  const double span = pairs.back().first - pairs.front().first + window_s;
  const double independent = std::fmax(span / correlation_s, 1.0);
  const double t = std::fabs(band_tolerance);
  const double wanted = 4 * t * t * var / independent;
  return std::clamp(wanted, margin, kMaxMarginWidening * margin);
}

// The correlation time of the record itself over the sweep, sampled every
// `spacing` seconds, about its one mean (a slow drift counts as correlation),
// at most `longest` s.
double record_time(const ReferenceTrack& ref, double spacing, double longest) {
  const auto stride = static_cast<size_t>(std::fmax(1.0, std::round(spacing / ref.step)));
  std::vector<double> values;  // NaN where the record has no value
  for (size_t j = 0; j < ref.points.size(); j += stride) values.push_back(ref.points[j]);
  const double step_s = static_cast<double>(stride) * ref.step;
  uint64_t last = 0;  // the widest lag within `longest`
  while (last < values.size() && static_cast<double>(last + 1) * step_s <= longest) ++last;
  const double scale = positive_integral_scale(values, last);
  return std::isnan(scale) ? longest : std::fmin(scale * step_s, longest);
}

struct Judgement {
  bool decisive = false;      // the band's fit stands out from every chance fit
  bool stands_out = false;    // the best fit is more than chance would give
  bool recognisable = false;  // a fit at the tolerance would have stood out
  std::string figure;         // appended to the detail
};

Judgement judge_best(const LagSearch& r, std::span<const HumPair> pairs, const ReferenceTrack& ref, double lag_from,
                     double step, uint64_t every, double span, double hop_s, const EnfTolerances& tol,
                     const EnfSettings& settings) {
  Judgement j;
  if (r.evaluated == 0 || std::isnan(r.close_lower)) return j;
  const double exclude_from = r.close_lower - span, exclude_to = r.close_upper + span;
  // The lags scored in full stand for the chance fits.
  std::vector<float> sample;
  std::vector<double> chance_ms;
  sample.reserve(r.scores.size() / every + 1);
  for (size_t k = 0; k < r.scores.size(); k += every) {
    const double lag = lag_from + step * static_cast<double>(k);
    sample.push_back(r.scores[k]);
    if (std::isfinite(r.scores[k]) && (lag < exclude_from || lag > exclude_to)) chance_ms.push_back(r.scores[k]);
  }
  // Lags closer than the track's or the record's own correlation time try
  // much the same match again: a smooth record offers few independent
  // chances, whatever the wiggles of the scores say.
  std::vector<double> frequencies;
  for (const auto& p : pairs) frequencies.push_back(p.second);
  const double spacing = step * static_cast<double>(every);
  const double track_time =
      hop_s * integral_scale(pairs, frequencies, hop_s, core::saturating_cast<uint64_t>(span / hop_s));
  const ChanceFits chance = chance_fits(sample, lag_from, spacing, exclude_from, exclude_to, span,
                                        std::fmax(track_time, record_time(ref, spacing, span)));

  const double wide = r.close_upper - r.close_lower;
  if (!chance.judged) {
    j.figure = fmt::format("; only {} chance fits lie away from the best, too few to judge it", chance.lags);
    return j;
  }
  const double median_rms = std::sqrt(median_in_place(chance_ms));
  const double expected = chance.expected(r.band_mean_square);
  j.figure = fmt::format(
      "; chance fits elsewhere have a median RMS of {} mHz, and one as good as the best is "
      "expected {} times in {} independent stretches",
      core::fixed_decimals(1000 * median_rms, 2), fmt::format("{:.2g}", expected),
      core::fixed_decimals(chance.stretches, 0));
  j.stands_out = expected <= settings.ordinary_chance_fits;
  j.recognisable = chance.expected(tol.rms * tol.rms) <= settings.decisive_chance_fits;
  if (wide > span) {
    j.figure += fmt::format("; fits as good as the best lie {} s apart", core::fixed_decimals(wide, 0));
    j.stands_out = false;
    return j;
  }
  if (r.open) {
    j.figure += "; the best fit meets lags the record could not score, so a better one may lie there";
    return j;
  }
  j.decisive = expected <= settings.decisive_chance_fits;
  return j;
}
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
  if (d > 0) return {true, std::sqrt(d)};
  return {true, std::sqrt(one.mean_square / 2), true};
}

LagSearch search_lags(std::span<const HumPair> pairs, const ReferenceTrack& reference, double lag_from, double lag_to,
                      double claim_from, double claim_to, double step, const EnfTolerances& tol,
                      std::vector<LagScore>* trace, bool direct, uint64_t full_every) {
  LagSearch r;
  if (pairs.empty() || !(step > 0)) return r;
  const uint64_t last = core::saturating_cast<uint64_t>(std::floor((lag_to - lag_from) / step));
  if (last >= kMaxLags) return r;
  const double rms2 = tol.rms * tol.rms;
  // The bound keeps every lag a widened band margin could take in.
  const double margin = std::isfinite(tol.band_margin) ? kMaxMarginWidening * std::fmax(tol.band_margin, 0) : 0;
  const double needed = tol.fraction * static_cast<double>(pairs.size());
  const double n = static_cast<double>(pairs.size());
  const PrefixBound bound(pairs, reference, direct);
  std::vector<double> res;
  double best_ms = HUGE_VAL;
  bool previous_fit = false;
  r.scores.assign(last + 1, NAN);
  r.fits.assign(last + 1, 0);
  for (uint64_t j = 0; j <= last; ++j) {
    const double lag = lag_from + static_cast<double>(j) * step;
    const bool near_claim = claim_from - step <= lag && lag <= claim_to + step;
    LagScore score{lag, false, false, NAN};
    // The mean square about the mean bounds the one about any median from
    // below, and so does that of any first part of the frames, scaled by its
    // share; a lag it rules out for the fit, for the best and for the band
    // margin around either needs no median.
    const bool in_full = full_every > 0 && j % full_every == 0;
    const double ruled_out_above = in_full ? HUGE_VAL : std::fmax(rms2, best_ms) + margin;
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
      r.scores[j] = HUGE_VALF;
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
    r.scores[j] = static_cast<float>(ms);
    best_ms = std::fmin(best_ms, ms);
    const bool fits = std::sqrt(ms) <= tol.rms && static_cast<double>(within) >= needed && std::fabs(m) <= tol.offset;
    if (fits) {
      r.fits[j] = 1;
      ++r.fitting;
      if (!previous_fit) ++r.runs;
    }
    previous_fit = fits;
    score.fits = fits;
    if (trace) trace->push_back(score);
  }
  r.best_rms = std::sqrt(best_ms);
  place_band(r, lag_from, step, tol.band_margin);
  return r;
}

void place_band(LagSearch& r, double lag_from, double step, double band_margin) {
  const size_t count = r.scores.size();
  r.found = r.fitting > 0;
  r.indistinguishable = 0;
  r.close_lower = r.close_upper = r.band_mean_square = r.band_lag = NAN;
  r.open = false;
  if (count == 0 || r.evaluated == 0) return;
  const auto lag = [&](size_t j) { return lag_from + static_cast<double>(j) * step; };
  // The band's mean square: the least of the fitting lags, else the best.
  double least = HUGE_VAL;
  size_t at = 0;
  for (size_t j = 0; j < count; ++j) {
    if ((!r.found || r.fits[j]) && static_cast<double>(r.scores[j]) < least) {
      least = r.scores[j];
      at = j;
    }
  }
  if (!std::isfinite(least)) return;
  r.band_mean_square = least;
  r.band_lag = lag(at);
  const double threshold = least + band_margin;
  size_t lo = count, hi = 0, close_lo = count, close_hi = 0;
  for (size_t j = 0; j < count; ++j) {
    // Never ruled out by the bound: it kept the widest margin.
    if (!(static_cast<double>(r.scores[j]) <= threshold)) continue;
    close_lo = std::min(close_lo, j);
    close_hi = std::max(close_hi, j);
    if (!r.fits[j]) continue;
    ++r.indistinguishable;
    lo = std::min(lo, j);
    hi = std::max(hi, j);
  }
  // A lag as close as the band's fit that misses another test (its median
  // offset, say) is no less a place the recording may start: the band holds
  // every scored lag near it, fitting or not. Whether a better fit may lie
  // beyond an end of them is kept too.
  if (r.found && lo <= hi) r.band = {lag(close_lo) - step / 2, lag(close_hi) + step / 2};
  r.close_lower = lag(close_lo);
  r.close_upper = lag(close_hi);
  r.open = close_lo == 0 || close_hi + 1 == count || std::isnan(r.scores[close_lo - 1]) ||
           std::isnan(r.scores[close_hi + 1]);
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
  const auto read = read_grid_distribution(*local, search_from + t0 - w, search_to + t1 + w, settings.max_record_gap_s);
  if (!read) return early(O::DatasetGap, fmt::format("the record could not be read: {}", read.error()));
  const SampledSeries* record = read->get();
  // The reading is shared by the run's checks: rows off this grid's nominal
  // are dropped from a copy, and only when there are any.
  SampledSeries kept;
  uint64_t glitches = count_off_nominal_samples(*record, nominal_hz);
  if (glitches) {
    kept = *record;
    drop_off_nominal_samples(kept, nominal_hz);
    record = &kept;
  }
  const std::string glitch_note = glitches
                                      ? fmt::format("; {} record rows more than {} Hz from {} Hz were read as gaps",
                                                    glitches, num(kOffNominalHz), num(nominal_hz))
                                      : "";
  if (record->times.empty())
    return early(O::DatasetGap, "the record has no samples over the searched span" + glitch_note);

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
  // Frame errors that repeat with the programme (a bar one window long)
  // cancel in the differences, so each frame's own SNR bounds them from
  // below; where the differences hold only wander, the SNR alone tells.
  const double from_snr = snr_frame_noise(track, w);
  const double nu = !noise.measured ? half_width : noise.wander_only ? from_snr : std::fmax(noise.noise_hz, from_snr);
  const double sigma = std::fmax(nu, half_width / 2);
  const double frames = std::fmax((t1 - t0 + w) / w, 1.0);

  EnfTolerances tol;
  tol.rms = std::sqrt(1 + settings.fit_tolerance * std::sqrt(2 / frames)) * sigma + accuracy;
  tol.frame = settings.frame_tolerance * sigma + accuracy;
  tol.fraction = settings.min_fitting_fraction;
  tol.offset = 1.25 * settings.fit_tolerance * sigma / std::sqrt(frames) +
               nominal_hz * settings.clock_tolerance_ppm * 1e-6 + accuracy;
  tol.band_margin = (settings.band_tolerance * sigma) * (settings.band_tolerance * sigma) / frames;

  // The track's own span: lags farther apart than this compare it with
  // stretches of the record that share nothing.
  const double span = t1 - t0 + w;
  const uint64_t every = chance_spacing(span, step);
  LagSearch result = search_lags(pairs, reference, g, h, claim_from, claim_to, step, tol, nullptr, false, every);
  double widening = 1;
  if (result.found) {
    const double margin = widened_margin(pairs, reference, result.band_lag, w, audio->config.hop_s, tol.band_margin,
                                         settings.band_tolerance);
    if (margin > tol.band_margin) {
      widening = margin / tol.band_margin;
      place_band(result, g, step, margin);
    }
  }
  const double spread = track_spread(pairs);

  std::string detail = fmt::format(
      "harmonic {} of {} Hz, {} frames over {} s, spread {} mHz, frame noise {} mHz{}; {} of {} lags fit in {} "
      "run(s), {} indistinguishable from the best (best RMS {} mHz, tolerance {} mHz)",
      track.harmonic, num(track.nominal_hz), pairs.size(), core::fixed_decimals(t1 - t0, 0),
      core::fixed_decimals(1000 * spread, 1), core::fixed_decimals(1000 * sigma, 1),
      noise.measured ? "" : " (declared)", result.fitting, result.evaluated, result.runs, result.indistinguishable,
      core::fixed_decimals(1000 * result.best_rms, 2), core::fixed_decimals(1000 * tol.rms, 2));
  if (tol.rms > spread) detail += "; the track varies less than the tolerance, so it fits every flat stretch";
  detail += glitch_note;
  if (widening > 1)
    detail += fmt::format("; the residuals at the best lag call for a band margin {} times wider",
                          core::fixed_decimals(widening, 1));

  const Judgement judged =
      judge_best(result, pairs, reference, g, step, every, span, audio->config.hop_s, tol, settings);
  detail += judged.figure;
  const bool coverage_excludes =
      result.uncovered_in_claim == 0 && result.scored_near_claim > 0 && g <= claim_from && claim_to <= h;

  CheckOutcome o;
  o.searched = SearchedSpan{g, h};
  const auto measured = [&](SolutionOutcome outcome, std::string text) {
    o.outcome = outcome;
    o.detail = std::move(text);
    o.depth = 2;
    o.basis = Basis::Derived;
  };
  if (result.found && judged.decisive) {
    const double widen = std::fabs(settings.start_half_width_s);
    measured(O::Band, std::move(detail));
    o.band = BandInterval{result.band.lower - widen, result.band.upper + widen};
  } else if (result.found) {
    // A fit that chance explains as well is no place: the recording may lie
    // where the record could not be scored, or outside the span.
    o.outcome = result.uncovered_in_claim > 0 ? O::DatasetGap : O::Unmeasured;
    o.detail = detail + "; the best fit does not stand out from chance fits, so no band is given";
  } else if (!coverage_excludes) {
    o.outcome = O::DatasetGap;
    o.detail = fmt::format("{}; the record does not cover the whole claimed window", detail);
  } else if (judged.stands_out) {
    o.outcome = O::Unmeasured;
    o.detail = detail +
               "; the best fit stands out from chance fits but misses the tolerance, so the claim is not "
               "excluded";
  } else if (!(spread >= kRecognisedSpread * sigma)) {
    // A track that hardly varies above its noise could be the recording's
    // own and still miss: its noise figure is the least sure of its numbers.
    o.outcome = O::Unmeasured;
    o.detail = detail +
               "; the track varies too little above its noise to be recognised, so the claim is not "
               "excluded";
  } else if (!judged.recognisable) {
    o.outcome = O::Unmeasured;
    o.detail = detail +
               "; a fit within the tolerance would not stand out from chance fits, so the claim is not "
               "excluded";
  } else {
    measured(O::Excluded, std::move(detail));
  }
  return o;
}

}  // namespace orv::geocode
