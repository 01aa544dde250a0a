/*
 * Builds seeded test signals: a wandering mains frequency at one row a second, hum that follows
 * it, and drum-and-chord music to lay over the hum. The rows feed a lookup, and the hum generator
 * asks that lookup for a frequency at each sample and sums it into a running phase. Music is added
 * afterwards, in place, to samples that already exist. Randomness comes from generators seeded by
 * the caller, so the order of the draws is part of the result: moving one changes the signal a
 * seed gives.
 */
#include "signals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv::sweep {

namespace {
constexpr double kTau = 2 * std::numbers::pi;
}

Rows ar1_grid(uint64_t seed, double start, size_t rows, const GridKind& kind, double nominal_hz) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  // Steady-state deviation of the recursion, which needs |ar| < 1. With ar 0.6 and innovation
  // 0.004 Hz it is 0.004 / 0.8 = 0.005 Hz, so the first row already varies as much as later ones.
  const double spread = kind.innovation_hz / std::sqrt(1 - kind.ar * kind.ar);
  double x = spread * g(rng);
  Rows r;
  r.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    r.emplace_back(start + static_cast<double>(i), nominal_hz + x);
    x = kind.ar * x + kind.innovation_hz * g(rng);
  }
  return r;
}

double GridLookup::at(double t) const {
  // Excluding the last row's own time keeps rows_[i + 1] in range below; at that instant the
  // nominal is returned.
  if (rows_.empty() || t < rows_.front().first || t >= rows_.back().first) return nominal_;
  const double u = t - rows_.front().first;  // rows are 1 s apart
  const auto i = static_cast<size_t>(u);
  const double frac = u - static_cast<double>(i);
  return rows_[i].second + (rows_[i + 1].second - rows_[i].second) * frac;
}

std::vector<float> hum_audio(const GridLookup& grid, const HumRecipe& hum, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  const auto count = static_cast<size_t>(hum.seconds * hum.rate);
  std::vector<float> out(count);
  double phase = 0;
  const double phase2 = 0.7;
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / hum.rate;
    double x = hum.amplitude * (std::sin(phase) + hum.second * std::sin(2 * phase + phase2) +
                                 hum.third * std::sin(3 * phase + 2 * phase2));
    // With no noise asked for, nothing is drawn, so the seed has no effect on the hum.
    if (hum.noise_rms > 0) x += hum.noise_rms * g(rng);
    out[n] = static_cast<float>(x);
    double f = grid.at(hum.first_sample + t);
    if (hum.mismatch_hz != 0) f += hum.mismatch_hz * std::sin(kTau * t / hum.mismatch_period_s);
    // Summing the phase step by step keeps the wave continuous when the frequency changes;
    // sin(kTau * f * t) would jump.
    phase += kTau * f / hum.rate;
    // Whole turns can be dropped because the harmonics use whole multiples of the phase. One
    // subtraction is enough while f stays below the rate.
    if (phase > kTau) phase -= kTau;
  }
  return out;
}

double noise_for_snr(double amplitude, double rate, double snr_db) {
  // Tone power A²/2 against a one-sided noise density σ²/(rate/2) over 1 Hz.
  return std::sqrt(amplitude * amplitude / 2 * (rate / 2) / std::pow(10.0, snr_db / 10));
}

void add_programme(std::vector<float>& samples, double rate, double bpm, double peak, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> g;
  const size_t n = samples.size();
  std::vector<float> music(n, 0.0f);
  const double beat = 60.0 / bpm, bar = 4 * beat;
  // A progression over a key chosen by the seed (semitones above A1 = 55 Hz).
  const int key = static_cast<int>(u(rng) * 12);
  const int progression[4][3] = {{0, 4, 7}, {7, 11, 14}, {9, 12, 16}, {5, 9, 12}};
  const double vib_rate = 5 + u(rng), vib_depth = 0.004;
  auto note_hz = [&](int semis) { return 55.0 * std::pow(2.0, (key + semis) / 12.0); };
  // The extra bar covers a part-filled last one; s1 is cut to n, so nothing is written past the
  // end.
  const auto bars = static_cast<size_t>(static_cast<double>(n) / rate / bar) + 1;
  for (size_t b = 0; b < bars; ++b) {
    const int* chord = progression[b % 4];
    const auto s0 = static_cast<size_t>(static_cast<double>(b) * bar * rate);
    const auto s1 = std::min(n, static_cast<size_t>(static_cast<double>(b + 1) * bar * rate));
    // Chord tones two octaves up, each with a few partials; no bass line, so
    // the hum's harmonics meet the percussion rather than sustained notes.
    struct Voice {
      double hz, level;
      int partials;
      double phase;
    };
    std::vector<Voice> voices;
    for (int k = 0; k < 3; ++k) voices.push_back({note_hz(chord[k] + 24), 0.25, 8, u(rng) * kTau});
    for (auto& v : voices) {
      // One period of the voice as a table: a sum of partials falling as 1/p.
      constexpr size_t kTable = 4096;
      std::vector<float> table(kTable);
      const double top_hz = v.hz * (1 + vib_depth);
      for (size_t i = 0; i < kTable; ++i) {
        double x = 0;
        // Partials that would pass half the rate at the top of the vibrato are left out, as they
        // would alias. At 8000 Hz an 880 Hz voice keeps four: 4 * 883.52 is below 4000, 5 * 883.52
        // is not.
        for (int p = 1; p <= v.partials && p * top_hz < rate / 2; ++p)
          x += std::sin(p * kTau * static_cast<double>(i) / kTable) / p;
        table[i] = static_cast<float>(x);
      }
      double phase = v.phase / kTau;  // in periods
      for (size_t s = s0; s < s1; ++s) {
        const double t = static_cast<double>(s - s0) / rate;
        const double env = std::min(1.0, t / 0.02) * std::exp(-t / (1.5 * bar));
        // Vibrato runs on the absolute sample index, so it carries on across bars while the
        // envelope restarts.
        const double f = v.hz * (1 + vib_depth * std::sin(kTau * vib_rate * static_cast<double>(s) / rate));
        const double pos = phase * kTable;
        const auto i = static_cast<size_t>(pos) % kTable;
        const double frac = pos - std::floor(pos);
        // The wrapped index blends the last entry into the first, closing the period.
        const double x = table[i] + (table[(i + 1) % kTable] - table[i]) * frac;
        music[s] += static_cast<float>(v.level * env * x);
        phase += f / rate;
        if (phase >= 1) phase -= 1;
      }
    }
  }
  // Kick on beats 1 and 3 (a falling tone through the hum's range), snare on 2
  // and 4, hi-hat on every eighth.
  const auto beats = static_cast<size_t>(static_cast<double>(n) / rate / beat) + 1;
  for (size_t k = 0; k < beats; ++k) {
    const auto s0 = static_cast<size_t>(static_cast<double>(k) * beat * rate);
    const bool kick = k % 2 == 0;
    double phase = 0;
    for (size_t s = s0; s < std::min(n, s0 + static_cast<size_t>(0.3 * rate)); ++s) {
      const double t = static_cast<double>(s - s0) / rate;
      if (kick) {
        // Falls from 145 Hz towards 55 Hz, reaching about 88 Hz after 20 ms; the changing pitch is
        // why the kick sums its phase.
        const double f = 55 + 90 * std::exp(-t / 0.02);
        music[s] += static_cast<float>(1.2 * std::exp(-t / 0.08) * std::sin(phase));
        phase += kTau * f / rate;
      } else {
        music[s] += static_cast<float>(0.5 * std::exp(-t / 0.06) * (0.6 * g(rng) + std::sin(kTau * 185 * t)));
      }
    }
    for (int half = 0; half < 2; ++half) {
      const auto h0 = s0 + static_cast<size_t>(half * beat / 2 * rate);
      double prev = 0;
      for (size_t s = h0; s < std::min(n, h0 + static_cast<size_t>(0.03 * rate)); ++s) {
        const double t = static_cast<double>(s - h0) / rate;
        const double w = g(rng);
        music[s] += static_cast<float>(0.15 * std::exp(-t / 0.01) * (w - prev));  // a first difference: mostly highs
        prev = w;
      }
    }
  }
  double top = 0;
  for (float x : music) top = std::max(top, static_cast<double>(std::fabs(x)));
  // Only the music is scaled to the peak, not the mix; an all-zero track gets scale 0 instead of a
  // division by zero.
  const double scale = top > 0 ? peak / top : 0;
  for (size_t s = 0; s < n; ++s) samples[s] = static_cast<float>(samples[s] + scale * music[s]);
}

}  // namespace orv::sweep
