#pragma once
// A sorted series of a reference table, interpolated only across gaps no wider than max_gap_s.
#include <optional>
#include <utility>
#include <vector>

namespace orv::geocode {

struct SampledSeries {
  std::vector<double> times;   // Unix seconds, strictly increasing
  std::vector<double> values;  // the same length
  double max_gap_s = 0;
};

// Finite pairs only, stably sorted by time; of equal times the first is kept.
SampledSeries series_from_samples(std::vector<std::pair<double, double>> pairs, double max_gap_s);
// None outside the series, across a gap wider than max_gap_s, or at a time that is not a number.
std::optional<double> series_value_at(const SampledSeries& series, double t);

}  // namespace orv::geocode
