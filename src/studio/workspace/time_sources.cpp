/*
 * Maps seconds in a recording to byte offsets, pairs two offsets into a labelled range, and adds
 * such ranges to the values of runs in place.
 */
#include "studio/workspace/time_sources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/number_text.hpp"

namespace orv::studio {

uint64_t time_map_offset(const TimeMap& map, double t) {
  // NaN gives 0 both through the comparison and through the cast.
  const double clamped = t > 0 ? t : 0.0;
  const uint64_t index = core::saturating_cast<uint64_t>(std::floor(clamped * map.rate_hz));
  // Divides instead of multiplying, because the sum below could wrap past 64 bits and land under
  // data_end; the zero test keeps the division defined.
  if (map.block_align != 0 && index > (std::numeric_limits<uint64_t>::max() - map.data_start) / map.block_align)
    return map.data_end;
  // With data_start 44, block_align 4 and rate_hz 8000, t = 0.5 gives index 4000 and offset 16044.
  const uint64_t offset = map.data_start + map.block_align * index;
  return offset < map.data_end ? offset : map.data_end;
}

BytesSource time_window_bytes(const TimeMap& map, const TimeSource& window) {
  const uint64_t start = time_map_offset(map, window.start_s);
  // A window that ends before it starts becomes an empty range.
  const uint64_t end = std::max(start, time_map_offset(map, window.end_s));
  // U+2013 between the two times.
  std::string label = "samples " + core::fixed_decimals(window.start_s, 2) + "\u2013" +
                      core::fixed_decimals(window.end_s, 2) + " s";
  return BytesSource{start, end, std::move(label)};
}

void add_time_map_sources(std::vector<Run>& runs, const TimeMap& map) {
  for (Run& run : runs) {
    for (SlotValue& value : run.values) {
      // Collected apart, since growing value.sources inside the loop would invalidate its
      // iterators.
      std::vector<Source> added;
      for (const Source& source : value.sources)
        if (const auto* window = std::get_if<TimeSource>(&source)) added.push_back(time_window_bytes(map, *window));
      for (Source& source : added) value.sources.push_back(std::move(source));
    }
  }
}

}  // namespace orv::studio
