#pragma once
// Averaged power and cross spectra over Hann-windowed, half-overlapping segments.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::imprints {

struct WelchSpectra {
  std::vector<double> pxx;                 // bins 0 .. N/2
  std::vector<double> pyy;                 // zero without a second signal
  std::vector<std::complex<double>> pxy;   // X * conj(Y); zero without a second signal
  double bin_hz = 0;                       // rate / N
  uint64_t segments = 0;
};

// Segments of n samples start every max(n/2, 1) samples while they fit in x; each is windowed
// by the symmetric Hann window (n - 1 denominator) and transformed without scaling; the spectra
// are the means over the segments, with no other scaling. y, when given, must be as long as x;
// n must be at least 1. Both are the caller's duty (std::invalid_argument otherwise).
WelchSpectra welch_spectra(std::span<const float> x, std::optional<std::span<const float>> y, double rate,
                           size_t n);

}  // namespace orv::imprints
