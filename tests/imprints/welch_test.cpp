/*
 * Checks the averaged spectra of one or two signals against stored reference figures, then at the
 * edges of segment length and under concurrent calls. Reference samples are narrowed to float
 * before the call, and results are compared by relative error because the two implementations
 * round differently. Comparisons of the function with itself are exact: a second signal or other
 * threads must not change a single bit of the first signal's spectrum.
 */
#include "imprints/welch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/json.hpp"

namespace orv::imprints {
namespace {

// A parse error is thrown with the parser's message, so a test stops before it indexes into
// missing data.
core::Json load_golden(const char* name) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/imprints/data/" + name);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = core::parse_json(text.str());
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

std::vector<float> floats(const core::Json& values) {
  std::vector<float> out;
  for (const auto& v : values) out.push_back(static_cast<float>(v.get<double>()));
  return out;
}

// The tiny absolute term only matters for an expected zero, where the relative part allows
// nothing. The bin number serves the failure message.
void expect_close(double got, double want, const char* what, size_t k) {
  EXPECT_LE(std::fabs(got - want), 1e-9 * std::fabs(want) + 1e-300) << what << " bin " << k;
}

// The figures come from scipy.signal (tests/imprints/data/make_golden.py): welch, csd and
// coherence with hann(N, sym=True), N/2 overlap, no detrending, scaled back to plain means.
TEST(WelchSpectra, MatchesScipy) {
  const core::Json golden = load_golden("welch_golden.json");
  ASSERT_EQ(golden["cases"].size(), 3u);
  for (const auto& c : golden["cases"]) {
    const size_t n = c["n"].get<size_t>();
    const std::vector<float> x = floats(c["x"]);
    const std::vector<float> y = floats(c["y"]);
    const WelchSpectra w = welch_spectra(x, std::span<const float>(y), c["rate"].get<double>(), n);
    // A real signal of n samples has n / 2 + 1 distinct bins. This must hold before the loop uses
    // the size to index the stored arrays.
    ASSERT_EQ(w.pxx.size(), n / 2 + 1);
    EXPECT_EQ(w.segments, c["segments"].get<uint64_t>());
    EXPECT_EQ(w.bin_hz, c["rate"].get<double>() / static_cast<double>(n));
    for (size_t k = 0; k < w.pxx.size(); ++k) {
      expect_close(w.pxx[k], c["pxx"][k].get<double>(), "pxx", k);
      expect_close(w.pyy[k], c["pyy"][k].get<double>(), "pyy", k);
      // The error is measured against the magnitude of the complex value, since one part can be
      // almost zero while the other is large, and a bound per part would then be too strict.
      const double mag = std::hypot(c["pxy_re"][k].get<double>(), c["pxy_im"][k].get<double>());
      EXPECT_LE(std::abs(w.pxy[k] - std::complex<double>(c["pxy_re"][k].get<double>(), c["pxy_im"][k].get<double>())),
                1e-9 * mag)
          << "pxy bin " << k;
      // std::norm is the squared magnitude, so this is |Pxy|^2 / (Pxx * Pyy).
      const double coherence = std::norm(w.pxy[k]) / (w.pxx[k] * w.pyy[k]);
      expect_close(coherence, c["coherence"][k].get<double>(), "coherence", k);
    }
    // Without a second signal only pxx is filled, and it is the same.
    const WelchSpectra alone = welch_spectra(x, std::nullopt, c["rate"].get<double>(), n);
    EXPECT_EQ(alone.pxx, w.pxx);
    for (size_t k = 0; k < alone.pyy.size(); ++k) {
      EXPECT_EQ(alone.pyy[k], 0.0);
      EXPECT_EQ(alone.pxy[k], std::complex<double>(0.0, 0.0));
    }
  }
}

TEST(WelchSpectra, SegmentsAndShortInput) {
  std::vector<float> x(10, 1.0f);
  EXPECT_EQ(welch_spectra(x, std::nullopt, 10, 4).segments, 4u);   // starts 0, 2, 4, 6
  EXPECT_EQ(welch_spectra(x, std::nullopt, 10, 11).segments, 0u);  // nothing fits: all zero
  // A segment of 11 still gives 11 / 2 + 1 = 6 bins, so callers get the usual size even when
  // nothing was averaged.
  EXPECT_EQ(welch_spectra(x, std::nullopt, 10, 11).pxx, std::vector<double>(6, 0.0));
  // One sample per segment: window [1], hop 1, the mean square.
  const WelchSpectra one = welch_spectra(x, std::nullopt, 10, 1);
  EXPECT_EQ(one.segments, 10u);
  EXPECT_EQ(one.pxx, std::vector<double>{1.0});
  EXPECT_THROW(welch_spectra(x, std::nullopt, 10, 0), std::invalid_argument);
  std::vector<float> shorter(9, 1.0f);
  EXPECT_THROW(welch_spectra(x, std::span<const float>(shorter), 10, 4), std::invalid_argument);
}

TEST(WelchSpectra, SameResultFromManyThreads) {
  std::vector<float> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
  // Computed before any thread starts, as the undisturbed reference.
  const WelchSpectra want = welch_spectra(x, std::nullopt, 1000, 256);
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<WelchSpectra> got(4);
  // Sizes not planned before, so the plans are made while the threads race.
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Called only for its side effect of using a new size, 300 to 303 by thread; the result is
      // dropped.
      welch_spectra(x, std::nullopt, 1000, 300 + t);
      got[t] = welch_spectra(x, std::nullopt, 1000, 256);
    });
  // All threads must have finished before their results are read.
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g.pxx, want.pxx);
}

}  // namespace
}  // namespace orv::imprints
