#pragma once
// The grid-frequency table, read line by line; only rows in [from, to] are kept.
#include <string>

#include "core/result.hpp"
#include "geocode/sampled_series.hpp"

namespace orv::geocode {

// Frequency in Hz over Unix seconds. The first bad line ends the reading with its message.
// The file must lie inside `root` (see CsvLineReader::open).
core::Result<SampledSeries> read_grid_frequency_csv(const std::string& root, const std::string& path, double from,
                                                    double to, double max_gap_s);

}  // namespace orv::geocode
