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

// The hot loops are built for AVX2 as well and picked at run time: wider vectors of the
// same IEEE operations (no fused multiply-add), so results do not change by a bit.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORV_HUM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORV_HUM_CLONES
#endif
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

constexpr size_t kLanes = 8;  // chains demodulated side by side

// One block's samples for up to kLanes chains: the running sums of the previous, own and
// next block, and each chain's rotation. Lanes are independent, so they vectorise; a
// lane's sums still take the samples in order.
ORV_HUM_CLONES
void demodulate_block(const float* block, uint64_t B, const double* w_prev, const double* w_own,
                      const double* w_next, const double* step_re, const double* step_im, double* rot_re,
                      double* rot_im, double* sums /* prev re, im, own re, im, next re, im: kLanes each */) {
  double pr[kLanes], pi[kLanes], orr[kLanes], oi[kLanes], nr[kLanes], ni[kLanes], rr[kLanes], ri[kLanes];
  for (size_t c = 0; c < kLanes; ++c) {
    pr[c] = sums[c];
    pi[c] = sums[kLanes + c];
    orr[c] = sums[2 * kLanes + c];
    oi[c] = sums[3 * kLanes + c];
    nr[c] = sums[4 * kLanes + c];
    ni[c] = sums[5 * kLanes + c];
    rr[c] = rot_re[c];
    ri[c] = rot_im[c];
  }
  for (uint64_t p = 0; p < B; ++p) {
    const double xv = static_cast<double>(block[p]);
    const double wp = w_prev[p], wo = w_own[p], wn = w_next[p];
    for (size_t c = 0; c < kLanes; ++c) {
      const double yr = xv * rr[c], yi = xv * ri[c];
      pr[c] += wp * yr;
      pi[c] += wp * yi;
      orr[c] += wo * yr;
      oi[c] += wo * yi;
      nr[c] += wn * yr;
      ni[c] += wn * yi;
      const double tr = rr[c] * step_re[c] - ri[c] * step_im[c];
      const double ti = rr[c] * step_im[c] + ri[c] * step_re[c];
      rr[c] = tr;
      ri[c] = ti;
    }
  }
  for (size_t c = 0; c < kLanes; ++c) {
    sums[c] = pr[c];
    sums[kLanes + c] = pi[c];
    sums[2 * kLanes + c] = orr[c];
    sums[3 * kLanes + c] = oi[c];
    sums[4 * kLanes + c] = nr[c];
    sums[5 * kLanes + c] = ni[c];
  }
}

// Shifts each harmonic to zero frequency and decimates it by the triple moving average,
// kLanes chains per pass over the samples; every accumulator still sums in sample order.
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
  for (auto& c : chains) {
    c.re.assign(K, 0.0);
    c.im.assign(K, 0.0);
  }

  for (size_t first = 0; first < chains.size(); first += kLanes) {
    const size_t lanes = std::min(kLanes, chains.size() - first);
    Chain* group = chains.data() + first;
    // Unused lanes run on silence and are never stored.
    double step_re[kLanes] = {}, step_im[kLanes] = {}, rot_re[kLanes], rot_im[kLanes], sums[6 * kLanes];
    for (size_t c = 0; c < lanes; ++c) {
      step_re[c] = group[c].step_re;
      step_im[c] = group[c].step_im;
    }
    for (uint64_t k = 0; k < K; ++k) {
      // The phase at each block start is computed directly, so the recurrence's drift stays
      // within one block. A block's sum takes the previous block's samples, then its own,
      // then the next block's.
      for (size_t c = 0; c < kLanes; ++c) {
        double theta = c < lanes ? static_cast<double>(k * B) * group[c].omega : 0.0;
        rot_re[c] = std::cos(theta);
        rot_im[c] = -std::sin(theta);
        sums[c] = c < lanes && k > 0 ? group[c].re[k - 1] : 0.0;
        sums[kLanes + c] = c < lanes && k > 0 ? group[c].im[k - 1] : 0.0;
        sums[2 * kLanes + c] = c < lanes ? group[c].re[k] : 0.0;
        sums[3 * kLanes + c] = c < lanes ? group[c].im[k] : 0.0;
        sums[4 * kLanes + c] = 0.0;
        sums[5 * kLanes + c] = 0.0;
      }
      demodulate_block(x.data() + k * B, B, w_prev.data(), w_own.data(), w_next.data(), step_re, step_im, rot_re,
                       rot_im, sums);
      for (size_t c = 0; c < lanes; ++c) {
        if (k > 0) {
          group[c].re[k - 1] = sums[c];
          group[c].im[k - 1] = sums[kLanes + c];
        }
        group[c].re[k] = sums[2 * kLanes + c];
        group[c].im[k] = sums[3 * kLanes + c];
        if (k + 1 < K) {
          group[c].re[k + 1] = sums[4 * kLanes + c];
          group[c].im[k + 1] = sums[5 * kLanes + c];
        }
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

// The windowed transform of one frame at every offset. Offsets innermost, so they
// vectorise while each sum still runs over j in order.
ORV_HUM_CLONES
void frame_powers(const double* window, const double* zr, const double* zi, uint64_t N, const double* rot_re,
                  const double* rot_im, size_t count, double* sum_re, double* sum_im, double* power) {
  for (uint64_t j = 0; j < N; ++j) {
    const double wr = window[j] * zr[j];
    const double wi = window[j] * zi[j];
    const double* rr = rot_re + j * count;
    const double* ri = rot_im + j * count;
    for (size_t i = 0; i < count; ++i) {
      sum_re[i] += wr * rr[i] - wi * ri[i];
      sum_im[i] += wr * ri[i] + wi * rr[i];
    }
  }
  for (size_t i = 0; i < count; ++i) power[i] = sum_re[i] * sum_re[i] + sum_im[i] * sum_im[i];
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
    frame_powers(window.data(), chain.re.data() + Q, chain.im.data() + Q, N, rot_re.data(), rot_im.data(), count,
                 sum_re.data(), sum_im.data(), power.data());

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
