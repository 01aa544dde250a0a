/*
 * Turns a mono mix into one finding about where its high frequencies end. Gates on non-finite
 * samples and length come first, then a Welch spectrum is smoothed in dB, and that one smoothed
 * curve supplies the 0.5–4 kHz reference, the steepest drop and the exact edge. A drop shallower
 * than the configured depth leads to an extent measure; a deeper one is located and compared with
 * the halves of lower standard rates. The reading follows from that comparison, and the measures
 * gathered on the way are attached at the end.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/dsp.hpp"
#include "imprints/welch.hpp"

namespace orv::imprints {

namespace {

using core::fixed_decimals;
using core::saturating_round;

constexpr std::string_view kElement = "bandwidth";
constexpr std::string_view kMethod = "bandwidth:welch-edge";
// Standard rates whose halves a resampled or band-limited source leaves as a brick wall.
constexpr std::array<double, 6> kStandardRates{8000, 11025, 12000, 16000, 22050, 24000};

// The spectrum in dB, smoothed by a moving mean over 2h + 1 bins (fewer at the ends).
std::vector<double> smoothed_db(const std::vector<double>& pxx, size_t h) {
  const size_t n = pxx.size();
  std::vector<double> d(n);
  // The floor turns an empty bin into -300 dB; log10(0) would give -infinity and spoil every mean
  // whose window touches it.
  for (size_t k = 0; k < n; ++k) d[k] = 10.0 * std::log10(std::fmax(pxx[k], 1e-30));
  std::vector<double> s(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t lo = k > h ? k - h : 0;
    const size_t hi = std::min(k + h, n - 1);
    double sum = 0;
    for (size_t j = lo; j <= hi; ++j) sum += d[j];
    // Dividing by the bins really summed keeps the ends level: with h = 5, bin 0 averages bins 0
    // to 5, so six values.
    s[k] = sum / static_cast<double>(hi - lo + 1);
  }
  return s;
}

}  // namespace

ImprintFinding bandwidth_finding(std::span<const float> mono, double rate, const ImprintsConfig& config,
                                 std::optional<uint64_t> non_finite) {
  const uint64_t counted = non_finite ? *non_finite : count_non_finite(mono);
  if (counted > 0) return non_finite_finding(kElement, kMethod, counted);
  const uint64_t segment = config.welch_segment;
  // Halving the size avoids overflow in 2 * segment: for a segment of 4096, 8191 samples stop here
  // and 8192 go on.
  if (mono.size() / 2 < segment)
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                "shorter than two analysis segments");

  const WelchSpectra w = welch_spectra(mono, std::nullopt, rate, segment);
  // The channels' count was 0, yet a mix of huge finite samples can overflow to infinity.
  if (!std::all_of(w.pxx.begin(), w.pxx.end(), [](double p) { return std::isfinite(p); }))
    return non_finite_finding(kElement, kMethod, count_non_finite(mono));
  const double df = w.bin_hz;
  const size_t n = w.pxx.size();
  const double nyq = rate / 2.0;
  // Wider than the spectrum means the whole spectrum (and k + h cannot wrap).
  const size_t h = std::clamp<size_t>(saturating_round<size_t>(config.smoothing_hz / df * 0.5), 1, n);
  const std::vector<double> s = smoothed_db(w.pxx, h);

  std::vector<double> band;
  for (size_t k = 0; k < n; ++k) {
    const double f = static_cast<double>(k) * df;
    if (f >= 500 && f <= 4000) band.push_back(s[k]);
  }
  const double reference = median_of_finite(std::move(band));
  if (!std::isfinite(reference))
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                "the rate does not reach 4 kHz");
  std::vector<ImprintMeasure> measures{make_measure("reference level 0.5\u20134 kHz", reference, reference, "dB")};

  // Frequencies past the last bin read the last bin, so the lookups below stay inside s.
  auto bin = [&](double f) { return std::min(saturating_round<size_t>(f / df), n - 1); };
  const double half = config.edge_window_hz / 2.0;
  double depth = -std::numeric_limits<double>::infinity();
  double centre = 0;
  // The count of centres is bounded by the bins below Nyquist.
  for (size_t i = 0; i <= n; ++i) {
    // Centres climb from 3 kHz one bin at a time, and the upper probe must stay more than one bin
    // below Nyquist.
    const double c = 3000.0 + static_cast<double>(i) * df;
    if (!(c + half < nyq - df)) break;
    const double drop = s[bin(c - half)] - s[bin(c + half)];
    // Strictly greater, so the lowest centre wins a tie.
    if (drop > depth) {
      depth = drop;
      centre = c;
    }
  }

  ImprintReading reading;
  std::string detail;
  // Also taken when no centre fitted at a low rate, since depth is then still -infinity.
  if (!(depth >= config.edge_depth_db)) {
    double extent = 0;
    for (size_t k = n; k-- > 0;) {
      if (s[k] >= reference - 60.0) {
        extent = static_cast<double>(k) * df;
        break;
      }
    }
    measures.push_back(make_measure("extent (60 dB below reference)", extent - df, extent + df, "Hz"));
    reading = ImprintReading::Present;
    detail = fmt::format("no brick-wall edge; content within 60 dB of the reference up to {} Hz",
                         fixed_decimals(extent, 0));
  } else {
    const double lo = centre - half;
    const double hi = centre + half;
    // The edge is the first step below the halfway level: -40 dB at lo and -100 dB at hi put it
    // where the curve passes under -70 dB. If no step does, the centre stands.
    const double mid = (s[bin(lo)] + s[bin(hi)]) / 2.0;
    double edge = centre;
    for (size_t i = 0; i <= n; ++i) {
      const double f = lo + static_cast<double>(i) * df;
      if (!(f <= hi)) break;
      if (s[bin(f)] < mid) {
        edge = f;
        break;
      }
    }
    const double spread = df + config.smoothing_hz / 2.0;
    measures.push_back(make_measure("edge", edge - spread, edge + spread, "Hz"));
    measures.push_back(make_measure("edge depth", depth, depth, "dB"));
    // Keeps the file's own roll-off from passing for a lower rate's: at 24000 Hz, g is 10800, so
    // the half rates 11025 and 12000 are not considered but 8000 is.
    const double g = 0.9 * nyq;
    const double* standard = nullptr;
    for (const double& r : kStandardRates) {
      const double half_rate = r / 2.0;
      // The first match wins, not the nearest: with a tolerance of 0.05, an edge at 5750 Hz fits
      // both 5512.5 and 6000 and is reported as 11025 Hz.
      if (g > half_rate && std::fabs(edge - half_rate) / half_rate <= config.half_rate_tolerance) {
        standard = &r;
        break;
      }
    }
    if (standard) {
      reading = ImprintReading::Absent;
      detail = fmt::format(
          "brick-wall edge at {} Hz ({} dB deep), at half of {} Hz: nothing above it although the file runs at {} Hz",
          fixed_decimals(edge, 0), fixed_decimals(depth, 0), core::shortest_positional(*standard),
          core::shortest_positional(rate));
    } else if (g > edge) {
      reading = ImprintReading::Open;
      detail = fmt::format("edge at {} Hz ({} dB deep), within the range of codec low-pass filters",
                           fixed_decimals(edge, 0), fixed_decimals(depth, 0));
    } else {
      reading = ImprintReading::Present;
      detail = fmt::format("the anti-alias edge at {} Hz sits just below fs/2 = {} Hz", fixed_decimals(edge, 0),
                           fixed_decimals(nyq, 0));
    }
  }
  ImprintFinding f = make_imprint_finding(kElement, kMethod, ImprintOutcome::Reading, reading, detail);
  f.measures = std::move(measures);
  return f;
}

}  // namespace orv::imprints
