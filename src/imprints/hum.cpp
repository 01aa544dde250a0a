#include "imprints/hum.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "core/number_text.hpp"
#include "imprints/hum_candidates.hpp"

namespace orv::imprints {

namespace {

using core::saturating_round;

constexpr double kPi = std::numbers::pi;
constexpr double kGridStepHz = 0.005;
constexpr double kInf = std::numeric_limits<double>::infinity();

// What one call fixes from the sample rate, the length and the settings.
struct Layout {
  double fs = 0;
  uint64_t block = 1;   // B
  double rate = 0;      // r, decimated rate
  uint64_t blocks = 0;  // K
  uint64_t frame = 4;   // N
  uint64_t hop = 1;     // H
  uint32_t harmonics = 1;
};

Layout layout_for(size_t n, double fs, const ImprintsConfig& config) {
  Layout l;
  l.fs = fs;
  l.block = std::max<uint64_t>(1, saturating_round<uint64_t>(fs / 20.0));
  l.rate = fs / static_cast<double>(l.block);
  l.blocks = static_cast<uint64_t>(n) / l.block;
  l.frame = saturating_round<uint64_t>(config.window_s * l.rate);
  if (l.frame < 5) l.frame = 4;
  l.hop = std::max<uint64_t>(1, saturating_round<uint64_t>(config.hop_s * l.rate));
  l.harmonics = config.harmonics == 0 ? 1 : config.harmonics;
  return l;
}

// The triple moving average's weight at distance u from a block centre (the weights of
// three moving sums of B samples; they sum to B^3). Its triple zeros at every multiple of
// the decimated rate keep the other harmonics of 50 and 60 Hz out of a candidate's range.
double triple_weight(double u, double b) {
  if (u < b / 2) return (3 * b * b + 1) / 4 - u * u;
  if (u < 3 * b / 2) {
    double v = 3 * b / 2 - u;
    return (v * v - 0.25) / 2;
  }
  return 0;
}

struct Chain {
  double fh = 0;  // harmonic frequency
  double step_re = 0, step_im = 0;  // e^(-i omega)
  double omega = 0;
  std::vector<double> re, im;  // block accumulators, then block values
};

// Shifts each harmonic to zero frequency and decimates it by the triple moving average,
// all chains in one pass over the samples; every accumulator still sums in sample order.
void demodulate(std::span<const float> x, const Layout& l, std::vector<Chain>& chains) {
  const uint64_t B = l.block, K = l.blocks;
  const double b = static_cast<double>(B);
  std::vector<double> w_own(B), w_prev(B), w_next(B);
  for (uint64_t p = 0; p < B; ++p) {
    double pd = static_cast<double>(p);
    w_own[p] = triple_weight(std::fabs(pd - (b - 1) / 2), b);
    w_prev[p] = triple_weight(pd + (b + 1) / 2, b);
  }
  for (uint64_t p = 0; p < B; ++p) w_next[p] = w_prev[B - 1 - p];

  const size_t C = chains.size();
  for (auto& c : chains) {
    c.re.assign(K, 0.0);
    c.im.assign(K, 0.0);
  }
  std::vector<double> rot_re(C), rot_im(C), step_re(C), step_im(C);
  for (size_t c = 0; c < C; ++c) {
    step_re[c] = chains[c].step_re;
    step_im[c] = chains[c].step_im;
  }
  std::vector<double> prev_re(C), prev_im(C), own_re(C), own_im(C), next_re(C), next_im(C);
  std::vector<double*> acc_re(C), acc_im(C);
  for (size_t c = 0; c < C; ++c) {
    acc_re[c] = chains[c].re.data();
    acc_im[c] = chains[c].im.data();
  }
  for (uint64_t k = 0; k < K; ++k) {
    // The phase at each block start is computed directly, so the recurrence's drift stays
    // within one block.
    for (size_t c = 0; c < C; ++c) {
      double theta = static_cast<double>(k * B) * chains[c].omega;
      rot_re[c] = std::cos(theta);
      rot_im[c] = -std::sin(theta);
    }
    const float* block = x.data() + k * B;
    // Each accumulator keeps its order of additions: a block's sum takes the previous
    // block's samples, then its own, then the next block's.
    for (size_t c = 0; c < C; ++c) {
      prev_re[c] = k > 0 ? acc_re[c][k - 1] : 0.0;
      prev_im[c] = k > 0 ? acc_im[c][k - 1] : 0.0;
      own_re[c] = acc_re[c][k];
      own_im[c] = acc_im[c][k];
      next_re[c] = 0.0;
      next_im[c] = 0.0;
    }
    // Chains innermost: their recurrences are independent, so they run side by side.
    for (uint64_t p = 0; p < B; ++p) {
      const double xv = static_cast<double>(block[p]);
      const double wp = w_prev[p], wo = w_own[p], wn = w_next[p];
      for (size_t c = 0; c < C; ++c) {
        const double yr = xv * rot_re[c], yi = xv * rot_im[c];
        prev_re[c] += wp * yr;
        prev_im[c] += wp * yi;
        own_re[c] += wo * yr;
        own_im[c] += wo * yi;
        next_re[c] += wn * yr;
        next_im[c] += wn * yi;
        const double nr = rot_re[c] * step_re[c] - rot_im[c] * step_im[c];
        const double ni = rot_re[c] * step_im[c] + rot_im[c] * step_re[c];
        rot_re[c] = nr;
        rot_im[c] = ni;
      }
    }
    for (size_t c = 0; c < C; ++c) {
      if (k > 0) {
        acc_re[c][k - 1] = prev_re[c];
        acc_im[c][k - 1] = prev_im[c];
      }
      acc_re[c][k] = own_re[c];
      acc_im[c][k] = own_im[c];
      if (k + 1 < K) {
        acc_re[c][k + 1] = next_re[c];
        acc_im[c][k + 1] = next_im[c];
      }
    }
  }
  const double cube = b * b * b;
  for (auto& c : chains) {
    for (uint64_t k = 0; k < K; ++k) {
      c.re[k] /= cube;
      c.im[k] /= cube;
    }
  }
}

// The frames of one demodulated harmonic, as points before the keep test.
std::vector<HumPoint> frame_points(const Chain& chain, uint32_t h, const Layout& l, const ImprintsConfig& config) {
  std::vector<HumPoint> points;
  const uint64_t N = l.frame, K = l.blocks, B = l.block;
  if (K < N) return points;
  const double hd = static_cast<double>(h);

  std::vector<double> window(N);
  for (uint64_t j = 0; j < N; ++j)
    window[j] = 0.5 * (1.0 - std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(N - 1)));

  const double S = config.tolerance_hz * hd + 1.0;
  const uint64_t M = saturating_round<uint64_t>(2.0 * S / kGridStepHz);
  const size_t count = static_cast<size_t>(M) + 1;
  std::vector<double> offsets(count);
  for (size_t i = 0; i < count; ++i) offsets[i] = static_cast<double>(i) * kGridStepHz - S;

  // Each offset's rotation sequence, made once: rot[j * count + i] = e^(-2 pi i d_i j / r)
  // by the same recurrence the direct sum would run.
  std::vector<double> rot_re(count * N), rot_im(count * N);
  for (size_t i = 0; i < count; ++i) {
    double phi = 2.0 * kPi * offsets[i] / l.rate;
    double er = std::cos(phi), ei = -std::sin(phi);
    double rr = 1.0, ri = 0.0;
    for (uint64_t j = 0; j < N; ++j) {
      rot_re[j * count + i] = rr;
      rot_im[j * count + i] = ri;
      double nr = rr * er - ri * ei;
      double ni = rr * ei + ri * er;
      rr = nr;
      ri = ni;
    }
  }

  const double search = config.tolerance_hz * hd;
  std::vector<double> sum_re(count), sum_im(count), power(count), background;
  background.reserve(count);
  for (uint64_t Q = 0; Q + N <= K; Q += l.hop) {
    std::fill(sum_re.begin(), sum_re.end(), 0.0);
    std::fill(sum_im.begin(), sum_im.end(), 0.0);
    // Offsets innermost, so they vectorise while each sum still runs over j in order.
    for (uint64_t j = 0; j < N; ++j) {
      const double wr = window[j] * chain.re[Q + j];
      const double wi = window[j] * chain.im[Q + j];
      const double* rr = rot_re.data() + j * count;
      const double* ri = rot_im.data() + j * count;
      for (size_t i = 0; i < count; ++i) {
        sum_re[i] += wr * rr[i] - wi * ri[i];
        sum_im[i] += wr * ri[i] + wi * rr[i];
      }
    }
    for (size_t i = 0; i < count; ++i) power[i] = sum_re[i] * sum_re[i] + sum_im[i] * sum_im[i];

    // The strongest offset within the search range; the later one wins a tie.
    bool found = false;
    size_t u = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!(std::fabs(offsets[i]) <= search)) continue;
      if (!found || std::strong_order(power[i], power[u]) >= 0) u = i;
      found = true;
    }
    if (!found) break;

    double peak = offsets[u];
    if (u > 0 && u < M && power[u - 1] > 0 && power[u] > 0 && power[u + 1] > 0) {
      double a = std::log(power[u - 1]), b = std::log(power[u]), c = std::log(power[u + 1]);
      double D = a - 2.0 * b + c;
      if (D < 0) peak = offsets[u] + 0.5 * (a - c) / D * kGridStepHz;
    }

    background.clear();
    double largest = 0.0;
    for (size_t i = 0; i < count; ++i) {
      if (!(std::fabs(offsets[i] - peak) >= 0.5)) continue;
      background.push_back(power[i]);
      if (power[i] > largest) largest = power[i];  // NaN never wins
    }
    double median = median_of_finite(background);
    const double pu = power[u];
    HumPoint point;
    point.snr_peak_db = largest > 0 ? 10.0 * std::log10(pu / largest) : kInf;
    if (median > 0)
      point.snr_median_db = 10.0 * std::log10(pu / median);
    else
      point.snr_median_db = pu > 0 ? kInf : -kInf;
    point.time_s = ((static_cast<double>(Q) + static_cast<double>(N - 1) / 2.0) * static_cast<double>(B) +
                    static_cast<double>(B - 1) / 2.0) /
                   l.fs;
    point.frequency_hz = (chain.fh + peak) / hd;
    point.power = pu;
    points.push_back(point);
  }
  return points;
}

HumCandidate make_candidate(std::vector<HumPoint> made, double f0, uint32_t h, const ImprintsConfig& config) {
  HumCandidate c;
  c.nominal_hz = f0;
  c.harmonic = h;
  c.frames = made.size();
  for (const auto& p : made)
    if (p.snr_median_db >= config.min_snr_median_db && p.snr_peak_db >= config.min_isolation_db)
      c.points.push_back(p);

  uint64_t pairs = 0, steady = 0;
  for (size_t i = 1; i < c.points.size(); ++i) {
    const auto& a = c.points[i - 1];
    const auto& b = c.points[i];
    if (!(std::fabs(b.time_s - a.time_s - config.hop_s) < config.hop_s / 2)) continue;
    ++pairs;
    if (std::fabs(b.frequency_hz - a.frequency_hz) <= config.max_step_hz) ++steady;
  }
  c.continuity = pairs >= 2 ? static_cast<double>(steady) / static_cast<double>(pairs) : 0.0;

  std::vector<double> logs;
  logs.reserve(c.points.size());
  for (const auto& p : c.points) logs.push_back(std::log(p.power));
  c.median_log_power = median_of_finite(std::move(logs));
  return c;
}

bool qualifies(const HumCandidate& c, const ImprintsConfig& config) {
  const auto kept = static_cast<uint64_t>(c.points.size());
  return kept >= config.min_points &&
         static_cast<double>(kept) >= static_cast<double>(c.frames) * config.min_fraction &&
         c.continuity >= config.min_continuity;
}

HumTrack track_of(const HumCandidate& c) { return HumTrack{c.points, c.nominal_hz, c.continuity, c.harmonic}; }

}  // namespace

std::vector<HumCandidate> hum_candidates(std::span<const float> samples, double sample_rate,
                                         const ImprintsConfig& config) {
  const Layout l = layout_for(samples.size(), sample_rate, config);
  constexpr double kNominals[] = {50.0, 60.0};

  // The chains that are analysed, in candidate order.
  struct Slot {
    double f0;
    uint32_t h;
  };
  std::vector<Slot> slots;
  std::vector<Chain> chains;
  for (double f0 : kNominals) {
    for (uint32_t h = 1; h <= l.harmonics; ++h) {
      const double hd = static_cast<double>(h);
      if ((f0 + config.tolerance_hz) * hd + 1.0 + 1.0 >= sample_rate / 2.0) continue;
      Chain c;
      c.fh = f0 * hd;
      c.omega = 2.0 * kPi * c.fh / sample_rate;
      c.step_re = std::cos(c.omega);
      c.step_im = -std::sin(c.omega);
      slots.push_back({f0, h});
      chains.push_back(std::move(c));
    }
  }
  std::vector<HumCandidate> candidates;
  if (chains.empty()) return candidates;
  if (l.blocks >= l.frame) demodulate(samples, l, chains);

  candidates.reserve(chains.size());
  for (size_t s = 0; s < chains.size(); ++s) {
    auto made = frame_points(chains[s], slots[s].h, l, config);
    candidates.push_back(make_candidate(std::move(made), slots[s].f0, slots[s].h, config));
    std::vector<double>().swap(chains[s].re);
    std::vector<double>().swap(chains[s].im);
    candidates.back().qualifies = qualifies(candidates.back(), config);
  }
  return candidates;
}

HumTrackResult track_mains_hum(std::span<const float> samples, double sample_rate, const ImprintsConfig& config) {
  HumTrackResult result;
  const auto candidates = hum_candidates(samples, sample_rate, config);
  if (candidates.empty()) return result;

  size_t best = 0;
  bool best_q = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    result.frames = std::max(result.frames, c.frames);
    bool q = c.qualifies;
    if (i == 0) {
      best_q = q;
      continue;
    }
    const auto& b = candidates[best];
    // Later candidates win a full tie.
    bool wins;
    if (q != best_q)
      wins = q;
    else if (c.points.size() != b.points.size())
      wins = c.points.size() > b.points.size();
    else
      wins = std::strong_order(c.median_log_power, b.median_log_power) >= 0;
    if (wins) {
      best = i;
      best_q = q;
    }
  }
  const auto& b = candidates[best];
  result.best_points = b.points.size();
  if (!best_q) return result;
  result.best = track_of(b);
  for (size_t i = 0; i < candidates.size(); ++i)
    if (i != best && candidates[i].nominal_hz == b.nominal_hz && candidates[i].qualifies)
      result.others.push_back(track_of(candidates[i]));
  return result;
}

}  // namespace orv::imprints
