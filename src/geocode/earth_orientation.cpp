/*
 * Interpolates UT1 - UTC on a smoothed record: the reader subtracts the zonal tides from each
 * sample, and a lookup interpolates what is left and adds the tides at the asked instant. Both
 * directions use tides_at, so they cancel at a sample. The window range is built from such lookups
 * and gives nothing as soon as one fails.
 */
#include "geocode/earth_orientation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geocode/reference_tables.hpp"
#include "geocode/time_scales.hpp"

namespace orv::geocode {
namespace {

// A step larger than this between neighbouring samples is a leap second.
constexpr double kLeapStepS = 0.5;

double tides_at(double t) { return ut1_zonal_tides(julian_date_tt(t)); }

}  // namespace

core::Result<SampledSeries> read_earth_orientation_csv(const std::string& root, const std::string& path,
                                                       double max_gap_s) {
  auto samples = read_earth_orientation_samples(root, path);
  if (!samples) return core::err(samples.error());
  std::vector<std::pair<double, double>> pairs = std::move(*samples);
  for (auto& [time, value] : pairs) value -= tides_at(time);
  return series_from_samples(std::move(pairs), max_gap_s);
}

std::optional<double> ut1_series_lookup(const SampledSeries& record, double t) {
  const auto& times = record.times;
  // Strictly between two samples: not across a leap second.
  const auto after = std::upper_bound(times.begin(), times.end(), t);
  // An instant exactly on a sample needs no neighbour, so it keeps its value even beside a leap.
  // Between samples of 0.4 and -0.6 the step is 1.0, above 0.5, and there is no value.
  if (after != times.begin() && after != times.end() && *(after - 1) != t) {
    const size_t i = static_cast<size_t>(after - times.begin());
    if (std::fabs(record.values[i] - record.values[i - 1]) > kLeapStepS) return std::nullopt;
  }
  const std::optional<double> smooth = series_value_at(record, t);
  if (!smooth) return std::nullopt;
  return *smooth + tides_at(t);
}

std::optional<std::pair<double, double>> ut1_range_over_window(const SampledSeries& record, double a, double b) {
  std::optional<double> first = ut1_series_lookup(record, a);
  if (!first) return std::nullopt;
  double least = *first, greatest = *first, previous = a;
  // Each further instant, and the midpoint before it, must have a value.
  auto take = [&](double instant) {
    // The midpoint is tested only for having a value: both ends can be valid samples while a leap
    // or wide gap lies between them. With samples at 0, 10 and 20 and a window of 4 to 14, the
    // instants are 4, 10 and 14 and the midpoints 7 and 12.
    const std::optional<double> mid = ut1_series_lookup(record, previous + (instant - previous) / 2);
    const std::optional<double> value = ut1_series_lookup(record, instant);
    if (!mid || !value) return false;
    least = std::min(least, *value);
    greatest = std::max(greatest, *value);
    previous = instant;
    return true;
  };
  const auto& times = record.times;
  for (auto it = std::upper_bound(times.begin(), times.end(), a); it != times.end() && *it < b; ++it) {
    if (!take(*it)) return std::nullopt;
  }
  if (!take(b)) return std::nullopt;
  return std::pair{least, greatest};
}

}  // namespace orv::geocode
