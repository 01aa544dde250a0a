/*
 * Judges from the first two channels whether a recording carries a stereo image, by how coherent
 * they are in up to three frequency bands. Audio that cannot be measured, or whose two channels
 * are equal sample for sample, gets its finding before any transform runs. Otherwise the Welch
 * spectra give one mean coherence per band, and those means, lowest band first, decide the reading
 * and fill its text and measures.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/welch.hpp"

namespace orv::imprints {

namespace {

constexpr std::string_view kElement = "spatial_field";
constexpr std::string_view kMethod = "stereo:coherence";

struct Band {
  std::string_view name;
  double bottom_hz;
  double top_hz;
};
constexpr std::array<Band, 3> kBands{{
    {"100\u2013500 Hz", 100, 500},
    {"500\u20132000 Hz", 500, 2000},
    {"2\u20138 kHz", 2000, 8000},
}};

// Compares only the shared length; the caller has already made sure that the lengths are equal.
bool sample_identical(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (!(a[i] == b[i])) return false;  // a NaN equals nothing
  return true;
}

}  // namespace

ImprintFinding stereo_field_finding(const DecodedAudio& audio, const ImprintsConfig& config,
                                    std::optional<NonFiniteSamples> counted) {
  if (audio.channels.size() < 2)
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::PreconditionUnmet, ImprintReading::Open,
                                "one channel");
  require_equal_channel_lengths(audio.channels);
  // Only the first two channels are read, so only theirs count.
  const uint64_t non_finite = (counted ? *counted : count_non_finite(audio.channels)).first_two;
  // One NaN would spread through its whole segment's transform into the averaged spectra, so a
  // single bad sample is enough to stop here.
  if (non_finite > 0) return non_finite_finding(kElement, kMethod, non_finite);
  const std::vector<float>& left = audio.channels[0];
  const std::vector<float>& right = audio.channels[1];
  if (sample_identical(left, right))
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::Reading, ImprintReading::Absent,
                                "the two channels are sample-identical (dual mono)");
  const uint64_t segment = config.coherence_segment;
  // Coherence means something only as an average: over a single segment it comes out as 1 for any
  // two signals. With 2048 samples a segment, at least 8192 are needed, which gives seven
  // half-overlapping segments.
  if (left.size() / 4 < segment)
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                "shorter than four analysis segments");

  const double rate = audio.sample_rate;
  const WelchSpectra w = welch_spectra(left, std::span<const float>(right), rate, segment);
  const double df = w.bin_hz;
  // Bands end 5 % short of Nyquist. At a rate of 8000 Hz the limit is 3800 Hz, so the top band
  // shrinks to 2000–3800 Hz; at 4000 Hz the limit is 1900 Hz and that band is skipped.
  const double limit = 0.95 * rate / 2.0;
  std::vector<double> coherences;
  std::vector<ImprintMeasure> measures;
  for (const Band& band : kBands) {
    const double top = std::min(band.top_hz, limit);
    if (!(band.bottom_hz < top)) continue;
    double sum = 0;
    size_t count = 0;
    for (size_t k = 0; k < w.pxx.size(); ++k) {
      const double f = static_cast<double>(k) * df;
      // The upper edge is exclusive, so a bin at exactly 500 Hz counts in one band only. Bins
      // without power in either channel are left out, as they would divide by zero.
      if (!(band.bottom_hz <= f && f < top && w.pxx[k] > 0 && w.pyy[k] > 0)) continue;
      const double re = w.pxy[k].real(), im = w.pxy[k].imag();
      // Magnitude-squared coherence, from 0 to 1. The scale of the spectra cancels out, so the
      // unscaled sums from welch_spectra serve as they are.
      sum += (re * re + im * im) / (w.pxx[k] * w.pyy[k]);
      ++count;
    }
    if (count == 0) continue;
    const double c = sum / static_cast<double>(count);
    coherences.push_back(c);
    measures.push_back(make_measure(fmt::format("coherence {}", band.name), c, c, "1"));
  }
  if (coherences.empty())
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                "no band below Nyquist");

  std::string text;
  for (double c : coherences) {
    if (!text.empty()) text += " / ";
    text += core::fixed_decimals(c, 3);
  }
  ImprintReading reading;
  std::string detail;
  // Tested before the low band, and every measured band must pass. With the default 0.995, values
  // of 0.998 / 0.996 / 0.990 are not dual mono and go on to the next test.
  const bool all_dual = std::all_of(coherences.begin(), coherences.end(),
                                    [&](double c) { return c >= config.dual_mono_coherence; });
  if (all_dual) {
    reading = ImprintReading::Absent;
    detail = fmt::format("coherence {} in every band: one source copied or panned, no room between capsules", text);
  } else if (coherences.front() < config.low_band_coherence) {
    reading = ImprintReading::Incoherent;
    detail = fmt::format(
        "coherence {}: the channels share no sound below 500 Hz, which two microphones in one space do", text);
  } else {
    reading = ImprintReading::Present;
    detail = fmt::format("coherence {} (low / mid / high)", text);
  }
  ImprintFinding f = make_imprint_finding(kElement, kMethod, ImprintOutcome::Reading, reading, detail);
  f.measures = std::move(measures);
  return f;
}

}  // namespace orv::imprints
