/*
 * Builds a time series from loose samples and reads it by linear interpolation. series_value_at
 * relies on the strictly increasing times that series_from_samples leaves, both for its binary
 * search and to keep its divisor above zero.
 */
#include "geocode/sampled_series.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace orv::geocode {

SampledSeries series_from_samples(std::vector<std::pair<double, double>> pairs, double max_gap_s) {
  std::erase_if(pairs, [](const auto& p) { return !std::isfinite(p.first) || !std::isfinite(p.second); });
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    // A total order: -0.0 sorts before 0.0, though the == below then treats them as one time.
    return std::strong_order(a.first, b.first) == std::strong_ordering::less;
  });
  SampledSeries series;
  series.max_gap_s = max_gap_s;
  series.times.reserve(pairs.size());
  series.values.reserve(pairs.size());
  for (const auto& [t, v] : pairs) {
    // Equal times: the first in file order stays (the sort is stable).
    if (!series.times.empty() && series.times.back() == t) continue;
    series.times.push_back(t);
    series.values.push_back(v);
  }
  return series;
}

std::optional<double> series_value_at(const SampledSeries& series, double t) {
  const auto& times = series.times;
  if (times.empty() || std::isnan(t) || t < times.front() || t > times.back()) return std::nullopt;
  size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  // Reached only when t equals the last time.
  if (i == times.size()) return series.values.back();
  // An exact hit returns before the gap test, so samples beside a wide gap stay readable.
  if (times[i - 1] == t) return series.values[i - 1];
  double t0 = times[i - 1], t1 = times[i];
  if (t1 - t0 > series.max_gap_s) return std::nullopt;
  double v0 = series.values[i - 1], v1 = series.values[i];
  return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

}  // namespace orv::geocode
