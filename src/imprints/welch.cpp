#include "imprints/welch.hpp"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace orv::imprints {

namespace {

// FFTW's planner is not thread-safe, its execute functions are: plans are made under one lock
// and kept per size for the life of the process, then run on each caller's own arrays.
// FFTW_ESTIMATE only: a measured plan can differ between runs, and so would the last bits.
fftw_plan real_forward_plan(size_t n) {
  static std::mutex lock;
  // Never destroyed: workers may still run plans while the process exits.
  static auto* plans = new std::map<size_t, fftw_plan>();
  std::lock_guard guard(lock);
  auto it = plans->find(n);
  if (it != plans->end()) return it->second;
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  fftw_free(in);
  fftw_free(out);
  if (!plan) throw std::runtime_error("no FFT plan for this segment length");
  plans->emplace(n, plan);
  return plan;
}

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

std::vector<double> hann_symmetric(size_t n) {
  if (n == 1) return {1.0};
  std::vector<double> w(n);
  const double denom = static_cast<double>(n - 1);
  for (size_t i = 0; i < n; ++i) w[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / denom));
  return w;
}

// The inner loops take restrict pointers so that they vectorise without alias checks.
void window_into(double* __restrict out, const float* __restrict in, const double* __restrict w, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<double>(in[i]) * w[i];
}

// Written out: std::norm goes through hypot and complex products through the library's
// NaN-checking multiply, which together cost more than the transform.
void add_power(double* __restrict p, const double* __restrict a, size_t bins) {
  for (size_t k = 0; k < bins; ++k) p[k] += a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
}

// X * conj(Y), interleaved re, im.
void add_cross(double* __restrict p, const double* __restrict a, const double* __restrict b, size_t bins) {
  for (size_t k = 0; k < bins; ++k) {
    p[2 * k] += a[2 * k] * b[2 * k] + a[2 * k + 1] * b[2 * k + 1];
    p[2 * k + 1] += a[2 * k + 1] * b[2 * k] - a[2 * k] * b[2 * k + 1];
  }
}

}  // namespace

WelchSpectra welch_spectra(std::span<const float> x, std::optional<std::span<const float>> y, double rate,
                           size_t n) {
  if (n == 0) throw std::invalid_argument("a Welch segment needs at least one sample");
  if (n > static_cast<size_t>(INT32_MAX)) throw std::invalid_argument("the Welch segment is too long");
  if (y && y->size() < x.size()) throw std::invalid_argument("the second signal is shorter than the first");
  const size_t bins = n / 2 + 1;
  WelchSpectra out;
  out.pxx.assign(bins, 0.0);
  out.pyy.assign(bins, 0.0);
  out.pxy.assign(bins, {0.0, 0.0});
  out.bin_hz = rate / static_cast<double>(n);
  if (x.size() < n) return out;

  const std::vector<double> w = hann_symmetric(n);
  const fftw_plan plan = real_forward_plan(n);
  std::unique_ptr<double, FftwFree> in(fftw_alloc_real(n));
  std::unique_ptr<fftw_complex, FftwFree> fx(fftw_alloc_complex(bins));
  std::unique_ptr<fftw_complex, FftwFree> fy(fftw_alloc_complex(bins));
  if (!in || !fx || !fy) throw std::bad_alloc();

  const size_t hop = std::max<size_t>(n / 2, 1);
  // hop <= n, so s + hop never passes the end while a segment still fits.
  const double* a = reinterpret_cast<const double*>(fx.get());
  const double* b = reinterpret_cast<const double*>(fy.get());
  // std::complex<double> is laid out as two doubles, re then im.
  double* cross = reinterpret_cast<double*>(out.pxy.data());
  for (size_t s = 0; x.size() - s >= n; s += hop) {
    window_into(in.get(), x.data() + s, w.data(), n);
    fftw_execute_dft_r2c(plan, in.get(), fx.get());
    add_power(out.pxx.data(), a, bins);
    if (y) {
      window_into(in.get(), y->data() + s, w.data(), n);
      fftw_execute_dft_r2c(plan, in.get(), fy.get());
      add_power(out.pyy.data(), b, bins);
      add_cross(cross, a, b, bins);
    }
    ++out.segments;
  }
  const double count = static_cast<double>(out.segments);
  for (size_t k = 0; k < bins; ++k) {
    out.pxx[k] /= count;
    out.pyy[k] /= count;
    out.pxy[k] /= count;
  }
  return out;
}

}  // namespace orv::imprints
