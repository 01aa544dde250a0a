// Times the audio decoder and the hum tracker for the bench/decode and bench/hum scripts.
//   orv_audio_tool decode FILE        decode once; time, samples, peak memory
//   orv_audio_tool hum SECONDS RATE   track a synthetic hum, against a direct peer
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "imprints/decode.hpp"
#include "imprints/hum.hpp"

namespace {

using orv::imprints::HumTrackResult;
using orv::imprints::ImprintsConfig;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// On Linux ru_maxrss is in KiB and is the highest resident size of the whole process so far, not
// the present one. That is why decode runs the decoder just once per process.
long peak_kib() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int decode(const char* path) {
  auto t0 = std::chrono::steady_clock::now();
  auto r = orv::imprints::decode_audio_file(path);
  // Read before the result is examined, so printing an error cannot lengthen the time.
  double s = seconds_since(t0);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  size_t frames = r->channels[0].size();
  // Size of the decoded samples alone, to set beside the peak. Three minutes of 44.1 kHz stereo
  // are 7,938,000 frames * 2 * 4 bytes, or 60.6 MiB.
  double bytes = static_cast<double>(frames) * r->channels.size() * sizeof(float);
  std::printf("%.3f s, %zu frames x %zu channels, samples %.1f MiB, peak %.1f MiB\n", s, frames, r->channels.size(),
              bytes / 1048576.0, peak_kib() / 1024.0);
  return 0;
}

// ---- The direct peer: the tracker's method as written, one harmonic at a time, the
// rotations of every offset remade for every frame. Only the first half of the work
// (demodulation and the frame transform) is timed against the library; the choice that
// follows is the same code in both.

constexpr double kPi = std::numbers::pi;

// Weight of a sample at distance u from a block's centre: a box of b samples convolved with itself
// twice. For b = 3 the weights at u = 0, 1, 2, 3 are 7, 6, 3, 1, which sum over both sides to 27 =
// b^3.
double q(double u, double b) {
  if (u < b / 2) return (3 * b * b + 1) / 4 - u * u;
  if (u < 3 * b / 2) return ((3 * b / 2 - u) * (3 * b / 2 - u) - 0.25) / 2;
  return 0;
}

// Peak power of every frame of one harmonic, summed, so nothing is optimised away.
double direct_harmonic(const std::vector<float>& x, double fs, double fh, double tol, const ImprintsConfig& cfg) {
  // Samples per block, giving about 20 blocks a second: 400 at 8000 Hz, 2205 at 44100 Hz. r is the
  // exact block rate after rounding, and samples beyond the last full block are dropped.
  const uint64_t B = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(fs / 20)));
  const double b = static_cast<double>(B), r = fs / b;
  const uint64_t K = x.size() / B;
  uint64_t N = static_cast<uint64_t>(std::llround(cfg.window_s * r));
  if (N < 5) N = 4;
  const uint64_t H = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(cfg.hop_s * r)));
  const double w = 2 * kPi * fh / fs;
  std::vector<double> zr(K, 0.0), zi(K, 0.0);
  for (uint64_t k = 0; k < K; ++k) {
    // The oscillator starts anew from the absolute sample index in each block. Phase therefore
    // stays continuous across blocks, while rounding errors of the recursion below build up over B
    // steps at most.
    double rr = std::cos(static_cast<double>(k * B) * w), ri = -std::sin(static_cast<double>(k * B) * w);
    const double er = std::cos(w), ei = -std::sin(w);
    for (uint64_t p = 0; p < B; ++p) {
      const uint64_t m = k * B + p;
      const double yr = x[m] * rr, yi = x[m] * ri;
      // The weight reaches 1.5 blocks from a centre, so a sample counts for its own block and the
      // two beside it. Blocks two away are at least 1.5 * b + 0.5 samples off and would get zero.
      for (int64_t kk = static_cast<int64_t>(k) - 1; kk <= static_cast<int64_t>(k) + 1; ++kk) {
        if (kk < 0 || kk >= static_cast<int64_t>(K)) continue;
        double c = static_cast<double>(kk) * b + (b - 1) / 2;
        double wt = q(std::fabs(static_cast<double>(m) - c), b);
        zr[kk] += wt * yr;
        zi[kk] += wt * yi;
      }
      // Turns the oscillator by one sample. Both parts need the old pair, hence the temporaries.
      const double nr = rr * er - ri * ei, ni = rr * ei + ri * er;
      rr = nr;
      ri = ni;
    }
  }
  for (uint64_t k = 0; k < K; ++k) {
    // b^3 is the sum of the weights, so a steady tone inside the signal keeps its level. The first
    // and last blocks lack one neighbour's share and come out lower.
    zr[k] /= b * b * b;
    zi[k] /= b * b * b;
  }
  double total = 0;
  // Too few blocks for a single frame gives 0.
  if (K < N) return total;
  const double S = tol + 1;
  // Offsets run from -S to +S in steps of 0.005 Hz: with tol = 1, S is 2 and M is 800, which makes
  // 801 trial frequencies.
  const uint64_t M = static_cast<uint64_t>(std::llround(2 * S / 0.005));
  std::vector<double> win(N);
  for (uint64_t j = 0; j < N; ++j) win[j] = 0.5 * (1 - std::cos(2 * kPi * static_cast<double>(j) / static_cast<double>(N - 1)));
  for (uint64_t Q = 0; Q + N <= K; Q += H) {
    double best = 0;
    for (uint64_t i = 0; i <= M; ++i) {
      const double d = static_cast<double>(i) * 0.005 - S;
      // Phase advance from one block to the next at offset d; at 20 blocks a second, 1 Hz is 0.314
      // radians.
      const double phi = 2 * kPi * d / r;
      const double er = std::cos(phi), ei = -std::sin(phi);
      double rr = 1, ri = 0, ar = 0, ai = 0;
      for (uint64_t j = 0; j < N; ++j) {
        const double wr = win[j] * zr[Q + j], wi = win[j] * zi[Q + j];
        ar += wr * rr - wi * ri;
        ai += wr * ri + wi * rr;
        const double nr = rr * er - ri * ei, ni = rr * ei + ri * er;
        rr = nr;
        ri = ni;
      }
      best = std::max(best, ar * ar + ai * ai);
    }
    total += best;
  }
  return total;
}

int hum(double seconds, double fs) {
  const size_t n = static_cast<size_t>(seconds * fs);
  std::vector<float> x(n);
  uint32_t seed = 1;
  for (size_t m = 0; m < n; ++m) {
    double t = static_cast<double>(m) / fs;
    // Integral of a frequency that swings as 50 + 0.02 * sin(2 pi t / 30), so the hum moves
    // between 49.98 and 50.02 Hz every 30 s without phase jumps.
    double phase = 2 * kPi * (50.0 * t + 0.02 * 30.0 / (2 * kPi) * (1 - std::cos(2 * kPi * t / 30.0)));
    // Unsigned wrap-around is the modulus of this generator, and the fixed seed repeats the same
    // noise in each run. The top 24 bits scale to within 0.0005 of zero.
    seed = seed * 1664525u + 1013904223u;
    double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1e-3;
    x[m] = static_cast<float>(0.03 * std::sin(phase) + 0.01 * std::sin(2 * phase) + noise);
  }
  ImprintsConfig cfg;
  auto t0 = std::chrono::steady_clock::now();
  HumTrackResult r = orv::imprints::track_mains_hum(x, fs, cfg);
  double ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  double sink = 0;
  for (double f0 : {50.0, 60.0})
    for (uint32_t h = 1; h <= cfg.harmonics; ++h) sink += direct_harmonic(x, fs, f0 * h, cfg.tolerance_hz * h, cfg);
  double direct = seconds_since(t0);
  // The joined text is a temporary that lives until printf returns, so its c_str stays valid for
  // the call.
  std::printf("track_mains_hum: %.3f s (%llu frames, best %s)\n", ours, static_cast<unsigned long long>(r.frames),
              r.best ? (std::to_string(static_cast<int>(r.best->nominal_hz)) + " Hz h" + std::to_string(r.best->harmonic)).c_str()
                     : "none");
  std::printf("direct peer    : %.3f s (check %.3g)\n", direct, sink);
  std::printf("ratio          : %.2f\n", ours / direct);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "decode") == 0) return decode(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "hum") == 0) return hum(std::atof(argv[2]), std::atof(argv[3]));
  std::fprintf(stderr, "usage: orv_audio_tool decode FILE | hum SECONDS RATE\n");
  return 2;
}
