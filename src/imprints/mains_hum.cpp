/*
 * Turns the hum tracker's result into one finding. The test entry first refuses audio too short or
 * sampled too slowly, then runs the tracker and hands its result to the finding step. That step
 * measures the best track's frequency range, compares each other qualified harmonic with it over
 * the frames both kept, and checks how still the track is over its length. Each check adds a note,
 * and some can turn the reading from Present to Incoherent. The notes, joined in the order they
 * were made, become the finding's detail.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"

namespace orv::imprints {

namespace {

using core::fixed_decimals;
using core::shortest_positional;

constexpr std::string_view kElement = "mains_hum";
constexpr std::string_view kMethod = "hum:demodulated-harmonics";
constexpr double kSameFrameS = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Pairs {
  std::vector<double> x;  // the best track's frequencies
  std::vector<double> y;  // the other track's, frame for frame
};

// For each best point, the first other point within 1e-6 s. Both lists are in time order, so
// one forward pointer over the other track finds it: a point too early for this best point is
// too early for every later one.
Pairs shared_frames(const std::vector<HumPoint>& best, const std::vector<HumPoint>& other) {
  Pairs p;
  // j stays on a matched point, since the next best point may still fall within the tolerance of
  // it. A best point without a partner is dropped from both lists, so x and y keep equal lengths.
  size_t j = 0;
  for (const HumPoint& b : best) {
    while (j < other.size() && !(other[j].time_s - b.time_s > -kSameFrameS)) ++j;
    if (j < other.size() && other[j].time_s - b.time_s < kSameFrameS) {
      p.x.push_back(b.frequency_hz);
      p.y.push_back(other[j].frequency_hz);
    }
  }
  return p;
}

// How two tracks compare: rms is their difference in Hz, sx and sy their standard deviations. r
// and slope stay NaN when either track does not vary.
struct Agreement {
  double rms = 0;
  double sx = 0;
  double sy = 0;
  double r = kNaN;
  double slope = kNaN;
};

// Needs at least one pair, as rms divides by the count. The slope equals the least-squares slope
// of the more variable track on the steadier one. Noise in the variable track alone lowers r but
// raises the ratio of spreads, so the slope holds: r = 0.5 with spreads of 2 and 1 mHz still gives
// 0.5 * 2 / 1 = 1.
Agreement compare(const Pairs& p) {
  Agreement a;
  const size_t n = p.x.size();
  const double count = static_cast<double>(n);
  double sq = 0;
  for (size_t i = 0; i < n; ++i) sq += (p.x[i] - p.y[i]) * (p.x[i] - p.y[i]);
  a.rms = std::sqrt(sq / count);
  if (n >= 2) {
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
      mx += p.x[i];
      my += p.y[i];
    }
    mx /= count;
    my /= count;
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
      sxx += (p.x[i] - mx) * (p.x[i] - mx);
      syy += (p.y[i] - my) * (p.y[i] - my);
      sxy += (p.x[i] - mx) * (p.y[i] - my);
    }
    a.sx = std::sqrt(sxx / count);
    a.sy = std::sqrt(syy / count);
    // A constant track would make this 0 / 0; r keeps its NaN instead, which carries into the
    // slope.
    if (sxx > 0 && syy > 0) a.r = sxy / std::sqrt(sxx * syy);
  }
  // The more variable track against the steadier one.
  a.slope = a.sx > a.sy ? a.r * a.sx / a.sy : a.r * a.sy / a.sx;
  return a;
}

std::string mhz(double hz, int decimals) { return fixed_decimals(hz * 1000.0, decimals); }

}  // namespace

ImprintFinding mains_hum_finding(const HumTrackResult& tracked, const ImprintsConfig& config) {
  if (!tracked.best)
    return make_imprint_finding(
        kElement, kMethod, ImprintOutcome::NoSignal, ImprintReading::Absent,
        fmt::format("no harmonic of 50 or 60 Hz forms a track ({} of {} frames read at the best harmonic)",
                    tracked.best_points, tracked.frames));

  const HumTrack& best = *tracked.best;
  const double nominal = best.nominal_hz;
  // Starting from the infinities lets the first point set both ends of the range.
  double fmin = std::numeric_limits<double>::infinity();
  double fmax = -std::numeric_limits<double>::infinity();
  for (const HumPoint& p : best.points) {
    fmin = std::fmin(fmin, p.frequency_hz);
    fmax = std::fmax(fmax, p.frequency_hz);
  }
  // Each frame's frequency is taken as known to w either way, so the range grows by w at each end
  // and the wander is uncertain by 2w. With 49.98 to 50.03 Hz and w = 0.01, the grid frequency is
  // 49.97 to 50.04 Hz and the wander 0.03 to 0.07 Hz.
  const double w = config.frame_half_width_hz;
  const double span = fmax - fmin;
  auto ordered = [](std::string_view name, double a, double b, std::string_view unit) {
    return make_measure(name, std::fmin(a, b), std::fmax(a, b), unit);
  };
  std::vector<ImprintMeasure> measures{
      make_measure("nominal frequency", nominal, nominal, "Hz"),
      ordered("grid frequency", fmin - w, fmax + w, "Hz"),
      ordered("wander", std::fmax(span - 2 * w, 0.0), span + 2 * w, "Hz"),
  };
  std::vector<std::string> notes{fmt::format("{} Hz nominal, harmonic {} ({} Hz), {} of {} frames read, continuity {}",
                                             shortest_positional(nominal), best.harmonic,
                                             shortest_positional(nominal * best.harmonic), best.points.size(),
                                             tracked.frames, fixed_decimals(best.continuity, 2))};
  // Only ever lowered to Incoherent below and never raised back, so one failed check decides the
  // reading whatever the others say.
  ImprintReading reading = ImprintReading::Present;

  for (const HumTrack& other : tracked.others) {
    const Pairs pairs = shared_frames(best.points, other.points);
    // Too few shared frames: the harmonic leaves neither a measure nor a note.
    if (pairs.x.size() < config.min_points) continue;
    const Agreement a = compare(pairs);
    const uint32_t hb = best.harmonic;
    const uint32_t ho = other.harmonic;
    measures.push_back(make_measure(fmt::format("harmonic {} vs {} disagreement (RMS)", hb, ho), a.rms, a.rms, "Hz"));
    measures.push_back(make_measure(fmt::format("harmonic {} vs {} correlation", hb, ho), a.r, a.r, "1"));
    measures.push_back(make_measure(fmt::format("harmonic {} vs {} slope", hb, ho), a.slope, a.slope, "1"));
    const double steadier = std::min(a.sx, a.sy);
    // The order matters. A small difference settles agreement by itself, even for two flat tracks
    // whose slope means nothing. Next, a steadier track that hardly moves gives the slope nothing
    // to follow, so the reading is left alone. Only then does the slope decide, and NaN is tested
    // by name because NaN < min_slope is false and would pass as moving together.
    if (a.rms <= config.agree_rms_hz) {
      notes.push_back(fmt::format("harmonic {} agrees (RMS {} mHz)", ho, mhz(a.rms, 1)));
    } else if (steadier < config.steadier_hz) {
      notes.push_back(fmt::format("harmonics {} and {} differ by RMS {} mHz, but the steadier varies only {} mHz: "
                                  "agreement untested",
                                  hb, ho, mhz(a.rms, 1), mhz(steadier, 1)));
    } else if (std::isnan(a.slope) || a.slope < config.min_slope) {
      notes.push_back(fmt::format("harmonics {} and {} move independently (RMS {} mHz, slope {} over {} frames); one "
                                  "grid moves all harmonics together",
                                  hb, ho, mhz(a.rms, 1), fixed_decimals(a.slope, 2), pairs.x.size()));
      reading = ImprintReading::Incoherent;
    } else {
      notes.push_back(fmt::format("harmonic {} moves with it (slope {}); the RMS {} mHz difference is noise in the "
                                  "weaker track",
                                  ho, fixed_decimals(a.slope, 2), mhz(a.rms, 1)));
    }
  }

  // Relies on the points being in time order; measured between frame centres, so it is shorter
  // than the audio covered.
  const double t = best.points.empty() ? 0.0 : best.points.back().time_s - best.points.front().time_s;
  if (t < config.wander_span_s) {
    notes.push_back(fmt::format("track spans {} s; wander is tested from {} s", fixed_decimals(t, 0),
                                fixed_decimals(config.wander_span_s, 0)));
  } else if (span < config.constant_hz) {
    // Uses the plain span, not the one widened by w. This overrides harmonics that agree: a track
    // can be coherent and still too constant for a grid.
    notes.push_back(fmt::format("constant to {} mHz over {} s; a grid's frequency rarely holds that still for so long",
                                mhz(span, 2), fixed_decimals(t, 0)));
    reading = ImprintReading::Incoherent;
  } else {
    notes.push_back(fmt::format("wanders {} mHz over {} s", mhz(span, 1), fixed_decimals(t, 0)));
  }

  std::string detail;
  for (const std::string& note : notes) {
    if (!detail.empty()) detail += "; ";
    detail += note;
  }
  ImprintFinding f = make_imprint_finding(kElement, kMethod, ImprintOutcome::Reading, reading, detail);
  f.measures = std::move(measures);
  return f;
}

// Both gates return no tracker result, which tells callers that the tracker never ran. With
// window_s = 8, 15.9 s of audio is refused and 16 s passes; with tolerance_hz = 1 the rate must
// reach 2 * 51 + 4 = 106 Hz.
MainsHumTest mains_hum_test(std::span<const float> mono, double duration_s, double rate,
                            const ImprintsConfig& config) {
  if (2 * config.window_s > duration_s)
    return {make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                 fmt::format("{} s of audio; {} s needed for two frames", fixed_decimals(duration_s, 1),
                                             fixed_decimals(2 * config.window_s, 0))),
            std::nullopt};
  // Below this rate the tracker would skip every harmonic of 50 Hz.
  if (2 * (50 + config.tolerance_hz) + 4 > rate)
    return {make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                 fmt::format("{} Hz does not reach 50 Hz", shortest_positional(rate))),
            std::nullopt};
  HumTrackResult tracked = track_mains_hum(mono, rate, config);
  ImprintFinding finding = mains_hum_finding(tracked, config);
  // The finding is built before tracked is moved out, since it reads the tracks.
  return {std::move(finding), std::move(tracked)};
}

}  // namespace orv::imprints
