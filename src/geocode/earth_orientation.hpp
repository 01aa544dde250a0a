#pragma once
// UT1 - UTC from an Earth-orientation record of the workspace. The record keeps
// the smooth part (the zonal tides removed); lookups add the tides back.
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "geocode/sampled_series.hpp"

namespace orv::geocode {

// The table's rows, each reduced by the zonal tides at its time, as a series
// interpolated across gaps up to max_gap_s. The file must lie inside `root`.
// Errors are the table reader's texts.
core::Result<SampledSeries> read_earth_orientation_csv(const std::string& root, const std::string& path,
                                                       double max_gap_s);

// UT1 - UTC in s at a UTC instant; none outside the record, across a wide gap,
// or between two samples that differ by more than 0.5 s (a leap second).
std::optional<double> ut1_series_lookup(const SampledSeries& record, double t);

// The least and greatest UT1 - UTC at a, at every sample strictly inside (a, b)
// and at b; none unless every one of them and every midpoint between them has a value.
std::optional<std::pair<double, double>> ut1_range_over_window(const SampledSeries& record, double a, double b);

}  // namespace orv::geocode
