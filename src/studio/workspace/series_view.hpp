#pragma once
// The series view: an activity file's fixes and time series, thinned for the
// interface's place and time charts.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace orv::studio {

inline constexpr uint64_t kSeriesFixLimit = 5000;
inline constexpr uint64_t kSeriesPointLimit = 2000;

// Thinning by position: for each position i in [from, to), the index
// i * (n - 1) / (k - 1). With n > k and the positions 0 to k - 1 the indices
// rise strictly and keep the first and the last item.
std::vector<uint64_t> index_range_values(uint64_t n, uint64_t k, uint64_t from, uint64_t to);

// {"channels": {quantity name: [[time, value], ...]}, "fixes": [[time, lat, lon], ...]}
// for the workspace file `path`, at most kSeriesFixLimit fixes and
// kSeriesPointLimit points per channel. A file whose kind is not activity gives
// empty lists without being read. Errors: the texts of open_workspace_file, the
// read failure (a file above 512 MiB is not read) and the decoder's text.
core::Result<core::Json> activity_series(const std::string& workspace, const std::string& path);

}  // namespace orv::studio
