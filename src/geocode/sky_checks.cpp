/*
 * Turns bearings measured in images into outcomes, refusing unusable input before any work is
 * done. Both checks follow one path: bound the window, size a grid of trial instants, sweep it,
 * then widen the first and last fitting instants into a band. The star check also loads a
 * catalogue and a band for UT1 − UTC, sweeps in UT1 and converts the result back to UTC. The
 * window has to pass its finite and length tests before the grid is sized, and the UT1 band has to
 * be known before the star grid's ends are.
 */
#include "geocode/sky_checks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "core/number_text.hpp"
#include "geocode/distribution.hpp"
#include "geocode/earth_orientation.hpp"
#include "geocode/time_scales.hpp"

namespace orv::geocode {
namespace {

constexpr double kEarthRadiusM = 6371000.0;
// Instants count from a midnight, so floor(t / 86400) numbers the day that holds t.
constexpr double kDayS = 86400.0;

std::string num(double x) { return core::shortest_positional(x); }
std::string count(uint64_t n) { return std::to_string(n); }

// {:+.4}: a sign before every value, a plus sign for zero too.
std::string signed_fixed4(double x) {
  std::string text = core::fixed_decimals(x, 4);
  return text.starts_with('-') ? text : "+" + text;
}

// An outcome that measured nothing: no band, searched span, depth or basis.
CheckOutcome early_outcome(SolutionOutcome outcome, std::string detail) {
  CheckOutcome o;
  o.outcome = outcome;
  o.detail = std::move(detail);
  return o;
}

// A missing band means the sweep ran and nothing fitted, which is Excluded and not Unmeasured. The
// searched span is reported in both cases.
CheckOutcome measured_outcome(std::optional<BandInterval> band, double from, double to, std::string detail) {
  CheckOutcome o;
  o.outcome = band ? SolutionOutcome::Band : SolutionOutcome::Excluded;
  o.band = band;
  o.searched = SearchedSpan{from, to};
  o.detail = std::move(detail);
  o.depth = 2;
  o.basis = Basis::Derived;
  return o;
}

BandInterval ordered(double a, double b) { return a <= b ? BandInterval{a, b} : BandInterval{b, a}; }

// F19: a window that is not finite or too long never reaches a sweep.
std::optional<std::string> window_refusal(double from, double to, const char* from_name, const char* to_name,
                                          double longest, const std::string& too_long) {
  // The finite tests come first because a NaN difference compares false with any limit and would
  // slip past the length test. A reversed window is not refused here; its negative length makes
  // trial_instant_count give a single instant.
  if (!std::isfinite(from)) return std::string(from_name) + " is not a finite time";
  if (!std::isfinite(to)) return std::string(to_name) + " is not a finite time";
  if (to - from > longest) return too_long;
  return std::nullopt;
}

const std::string kClaimTooLong = "the claimed window is longer than 7 days; narrow it";
const std::string kSearchTooLong = "the searched span is longer than 9 days; narrow it";

std::string too_many_instants() {
  return "the trial instants would number more than " + count(kMaxTrialInstants) + "; the lag step is too fine";
}

}  // namespace

// For example, a 1000 m radius gives about 0.00899°, and the default 1 arcsecond adds about
// 0.00028°, so the tolerance is about 0.00927°.
double star_position_tolerance_deg(double radius_m, const StarSettings& settings) {
  // The radius subtends radius / R radians at the Earth's centre.
  return radius_m / kEarthRadiusM * 180.0 / std::numbers::pi + settings.position_tolerance_arcsec / 3600.0;
}

CheckOutcome check_shadow(bool image, const std::vector<ShadowBearing>& bearings, double lat, double lon,
                          double claim_from, double claim_to, double search_from, double search_to,
                          const ShadowSettings& settings) {
  if (!image) return early_outcome(SolutionOutcome::ChannelAbsent, "the recording has no image channel");

  // Without bearings there is nothing to fit, but the sun's height over the claimed window, not
  // the wider searched span, still separates two answers: a shadow could have been measured
  // (Unmeasured), or the sun was too low for one at every trial instant (PreconditionUnmet).
  if (bearings.empty()) {
    if (auto refusal = window_refusal(claim_from, claim_to, "claim.from", "claim.to", kMaxClaimWindowS, kClaimTooLong))
      return early_outcome(SolutionOutcome::PreconditionUnmet, *refusal);
    const std::optional<uint64_t> instants = trial_instant_count(claim_from, claim_to, settings.lag_step_s);
    if (!instants) return early_outcome(SolutionOutcome::PreconditionUnmet, too_many_instants());
    if (sun_up_during(lat, lon, claim_from, *instants, settings))
      return early_outcome(SolutionOutcome::Unmeasured, "no shadow bearing was supplied");
    return early_outcome(SolutionOutcome::PreconditionUnmet,
                              "the sun is below " + num(settings.min_sun_elevation_deg) +
                                  "° throughout the claimed window");
  }

  if (auto refusal = window_refusal(search_from, search_to, "search.from", "search.to", kMaxSearchSpanS, kSearchTooLong))
    return early_outcome(SolutionOutcome::PreconditionUnmet, *refusal);
  const std::optional<uint64_t> instants = trial_instant_count(search_from, search_to, settings.lag_step_s);
  if (!instants) return early_outcome(SolutionOutcome::PreconditionUnmet, too_many_instants());

  const SweepCount sweep = sweep_shadow(bearings, lat, lon, search_from, *instants, settings);
  std::string detail = count(bearings.size()) + " bearing(s); " + count(sweep.fitting) + " of " +
                       count(sweep.instants) + " instants fit";
  std::optional<BandInterval> band;
  // Each instant stands for half a step on either side, so one fit at time 1000 with a 10 s step
  // gives 995 to 1005 and not a band of zero width. The band runs from the first fit to the last
  // even when instants between them fail; the detail's counts show how many fitted.
  if (sweep.first)
    band = BandInterval{*sweep.first - settings.lag_step_s / 2, *sweep.last + settings.lag_step_s / 2};
  return measured_outcome(band, search_from, search_to, std::move(detail));
}

namespace {

// The UT1 outcome is filled exactly when a device clock was given, on early exits as well, so a
// caller can rely on its presence. Both outcomes then carry the same reason.
StarCheck early_star_check(SolutionOutcome outcome, std::string detail, bool with_clock) {
  StarCheck check;
  check.first_frame = early_outcome(outcome, std::move(detail));
  if (with_clock) check.ut1 = check.first_frame;
  return check;
}

struct Ut1Band {
  BandInterval band;
  std::string note;
  std::optional<std::string> dataset;
};

// Starts from the symmetric fallback bound and replaces it with the first record that can be read
// and covers the window. Each record that fails puts its reason in front of the note, so with no
// usable record the note lists the failures, latest first, and ends with the fallback text. A
// success overwrites the note, and those reasons go with it.
Ut1Band ut1_band_for(const std::vector<ReferenceDataset>& datasets, double search_from, double search_to,
                     const StarSettings& settings, const std::string& workspace) {
  Ut1Band out{{-settings.ut1_bound_s, settings.ut1_bound_s},
              "|UT1 − UTC| < " + num(settings.ut1_bound_s) + " s (no Earth-orientation record)",
              std::nullopt};
  const DatasetFormat wanted = DatasetFormat::of(DatasetFormat::Kind::EarthOrientationCsv);
  for (const ReferenceDataset& dataset : datasets) {
    const DatasetDistribution::Local* local = local_distribution(dataset, wanted);
    if (!local) continue;
    // A record the confinement refused leads the note with its refusal, as any other.
    const core::Result<DistributionSource> source = distribution_source(*local, workspace);
    if (!source) {
      out.note = source.error() + "; " + out.note;
      continue;
    }
    const core::Result<SharedSeries> record = source->reads->earth_orientation(source->path, settings.max_eop_gap_s);
    if (!record) {
      out.note = record.error() + "; " + out.note;
      continue;
    }
    const auto range = ut1_range_over_window(**record, search_from, search_to);
    if (!range) {
      out.note = dataset.id + " does not cover the window; " + out.note;
      continue;
    }
    // A dataset's own stated accuracy takes precedence over the setting. It widens both ends: a
    // range of 0.0120 to 0.0125 s with 0.0001 s becomes 0.0119 to 0.0126 s.
    const double a = dataset.accuracy_s.value_or(settings.ut1_accuracy_s);
    out.band = {range->first - a, range->second + a};
    out.note = "UT1 − UTC " + signed_fixed4(out.band.lower) + " … " + signed_fixed4(out.band.upper) + " s from " +
               dataset.id;
    out.dataset = dataset.id;
    // The first usable record wins, so the order of the datasets decides which one is used.
    break;
  }
  return out;
}

}  // namespace

StarCheck check_stars(bool image, const std::vector<StarBearing>& bearings,
                      const std::vector<ReferenceDataset>& datasets, double lat, double lon, double radius_m,
                      double search_from, double search_to, std::optional<std::pair<double, double>> device_clock,
                      const StarSettings& settings, const std::string& workspace) {
  const bool with_clock = device_clock.has_value();
  if (!image) return early_star_check(SolutionOutcome::ChannelAbsent, "the recording has no image channel", with_clock);
  if (bearings.empty())
    return early_star_check(SolutionOutcome::Unmeasured, "no star bearing was supplied", with_clock);

  // F19: nothing unbounded or not finite reaches the sweep.
  if (auto refusal = window_refusal(search_from, search_to, "search.from", "search.to", kMaxSearchSpanS, kSearchTooLong))
    return early_star_check(SolutionOutcome::PreconditionUnmet, *refusal, with_clock);
  // The radius becomes the sweep's tolerance. A NaN would fail every azimuth and altitude
  // comparison and read as Excluded, while an infinite one would let any measured angle pass.
  if (!std::isfinite(radius_m))
    return early_star_check(SolutionOutcome::PreconditionUnmet, "claim.radius_m is not a finite radius", with_clock);
  if (device_clock && (!std::isfinite(device_clock->first) || !std::isfinite(device_clock->second)))
    return early_star_check(SolutionOutcome::PreconditionUnmet, "the device clock's time is not finite", with_clock);

  // The first dataset with a local star catalogue, refused or not; the others are passed over.
  const DatasetFormat catalogue_format = DatasetFormat::of(DatasetFormat::Kind::StarCatalogueCsv);
  const ReferenceDataset* catalogue_dataset = nullptr;
  const DatasetDistribution::Local* catalogue_local = nullptr;
  // The dataset pointer is set only on a hit, so it is what tells a found catalogue from a loop
  // that ran out.
  for (const ReferenceDataset& dataset : datasets) {
    catalogue_local = local_distribution(dataset, catalogue_format);
    if (!catalogue_local) continue;
    catalogue_dataset = &dataset;
    break;
  }
  if (!catalogue_dataset)
    return early_star_check(SolutionOutcome::DatasetGap, "no local star catalogue covers the claim", with_clock);
  const core::Result<DistributionSource> catalogue_source = distribution_source(*catalogue_local, workspace);
  // The confinement's own texts name the distribution; a file that is merely
  // missing is a read error like any other.
  if (!catalogue_source && catalogue_source.error().starts_with("the distribution "))
    return early_star_check(SolutionOutcome::DatasetGap, catalogue_source.error(), with_clock);
  if (!catalogue_source)
    return early_star_check(SolutionOutcome::DatasetGap,
                            "the star catalogue could not be read: " + catalogue_source.error(), with_clock);
  const core::Result<SharedStars> read = catalogue_source->reads->star_catalogue(catalogue_source->path);
  if (!read)
    return early_star_check(SolutionOutcome::DatasetGap, "the star catalogue could not be read: " + read.error(),
                            with_clock);
  // The pointers collected in `stars` lead into this table, so `read`, which holds it, has to stay
  // in scope until the sweep is done.
  const std::vector<CatalogueStar>* catalogue = read->get();

  const double mid = (search_from + search_to) / 2;
  std::vector<const CatalogueStar*> stars;
  // One entry is pushed per bearing, in the same order, so stars[i] belongs to bearings[i]; a star
  // measured twice is entered twice. A single unknown name ends the check, because that bearing
  // could not be tested at any instant.
  for (const StarBearing& bearing : bearings) {
    auto it = std::find_if(catalogue->begin(), catalogue->end(),
                           [&](const CatalogueStar& s) { return s.name == bearing.star; });
    if (it == catalogue->end())
      return early_star_check(SolutionOutcome::DatasetGap, "star " + bearing.star + " is not in the catalogue",
                              with_clock);
    stars.push_back(&*it);
  }

  StarCheck check;
  check.datasets_used.push_back(catalogue_dataset->id);
  const Ut1Band ut1 = ut1_band_for(datasets, search_from, search_to, settings, workspace);
  check.ut1_band = ut1.band;
  if (ut1.dataset) {
    check.datasets_used.push_back(*ut1.dataset);
    check.eop_used = true;
  }

  // The grid is in UT1, which is UTC plus the offset, so the earliest instant takes the lower
  // offset and the latest the upper one. With the fallback of ±0.9 s, a 60 s span becomes 61.8 s.
  double start = search_from + ut1.band.lower;
  double end = search_to + ut1.band.upper;
  // The grid is stretched to hold the whole clock span, since the second outcome can use only
  // instants that were swept. The clock takes the full ut1_bound_s even when a record gave a
  // narrower band, because here the offset is what is being measured. A clock far from the
  // searched span can push the count over the cap, which is refused just below.
  if (device_clock) {
    start = std::min(start, device_clock->first - settings.ut1_bound_s);
    end = std::max(end, device_clock->second + settings.ut1_bound_s);
  }
  const std::optional<uint64_t> instants = trial_instant_count(start, end, settings.lag_step_s);
  if (!instants) return early_star_check(SolutionOutcome::PreconditionUnmet, too_many_instants(), with_clock);
  // Recomputed from the count, because the grid can stop up to a step short of `end`; the day test
  // and the last day's middle need the instant really reached.
  const double last_instant = start + static_cast<double>(*instants - 1) * settings.lag_step_s;

  // F21: the places of one day, at its middle; a sweep within one UTC day takes
  // them once, at the middle of the searched span.
  auto places_at = [&](double t, double until) {
    const double jd = julian_date_tt(t);
    SweepDay day;
    day.until = until;
    day.equation_of_equinoxes = equation_of_equinoxes(jd);
    for (size_t i = 0; i < bearings.size(); ++i) day.targets.push_back({&bearings[i], apparent_star_place(*stars[i], jd)});
    return day;
  };
  const bool one_day = std::floor(start / kDayS) == std::floor(last_instant / kDayS);
  SweepDays day_for = [&](double u) {
    // An infinite `until` keeps sweep_stars from asking again.
    if (one_day) return places_at(mid, INFINITY);
    const double day_start = std::floor(u / kDayS) * kDayS;
    const double day_end = day_start + kDayS;
    // The day is clipped to the part that is swept before its middle is taken. With instants from
    // 86390 to 86410, the first stretch uses places at 86395 and ends at 86400, and the second
    // uses places at 86405.
    return places_at((std::max(start, day_start) + std::min(last_instant, day_end)) / 2, day_end);
  };

  const double p = star_position_tolerance_deg(radius_m, settings);
  std::optional<std::pair<double, double>> clock_span;
  if (device_clock)
    clock_span = std::pair{device_clock->first - settings.ut1_bound_s, device_clock->second + settings.ut1_bound_s};
  const StarSweep sweep = sweep_stars(day_for, lat, lon, p, start, *instants, clock_span, settings);

  // A set, so that several bearings of one star count as one star in the detail.
  std::set<std::string> names;
  for (const StarBearing& b : bearings) names.insert(b.star);
  const std::string detail = count(bearings.size()) + " bearing(s) of " + count(names.size()) + " star(s); " +
                             count(sweep.all.fitting) + " of " + count(sweep.all.instants) + " UT1 instants fit in " +
                             count(sweep.all.runs) + " run(s); " + ut1.note;
  const double half_step = settings.lag_step_s / 2;
  std::optional<BandInterval> band;
  // Going back to UTC subtracts the offset, so the early end takes the upper offset and the late
  // end the lower one. A single fit at 1000 with a 0.02 s step and ±0.9 s gives 999.09 to 1000.91.
  if (sweep.all.first)
    band = ordered(*sweep.all.first - half_step - ut1.band.upper, *sweep.all.last + half_step - ut1.band.lower);
  check.first_frame = measured_outcome(band, search_from, search_to, detail);

  // The second outcome turns the question round: the clock's UTC is taken as given and UT1 − UTC
  // is what the stars measure.
  if (device_clock) {
    const auto [c_lo, c_hi] = *device_clock;
    std::optional<BandInterval> ut1_band;
    std::string ut1_detail;
    if (sweep.clock_first) {
      const double f = *sweep.clock_first - half_step, l = *sweep.clock_last + half_step;
      // The smallest difference pairs the earliest fit with the latest clock time, the largest the
      // reverse. Fits from 1000.30 to 1000.34 with a clock of 1000.0 to 1000.1 and a half step of
      // 0.01 give 0.19 to 0.35 s.
      ut1_band = ordered(std::min(f, l) - c_hi, std::max(f, l) - c_lo);
      ut1_detail = detail + "; frame UTC from the device clock";
    } else {
      ut1_detail = detail + "; no instant within " + num(settings.ut1_bound_s) +
                   " s of the frame's UTC fits: the timestamp or the bearings are wrong";
    }
    // The band here is a difference in seconds, while the searched span beside it holds the
    // clock's UTC times. An empty band makes this outcome Excluded without changing the first
    // frame's.
    check.ut1 = measured_outcome(ut1_band, c_lo, c_hi, std::move(ut1_detail));
  }
  return check;
}

}  // namespace orv::geocode
