#pragma once
// Time windows of a PCM recording turned into the byte ranges of their samples.
#include <cstdint>
#include <vector>

#include "studio/model/run.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

// data_start + block_align × floor(max(t, 0) × rate_hz), capped at data_end;
// an index or offset beyond 64 bits counts as data_end.
uint64_t time_map_offset(const TimeMap& map, double t);

// The bytes source of one time window: never reversed, labelled
// "samples {start_s:.2}–{end_s:.2} s".
BytesSource time_window_bytes(const TimeMap& map, const TimeSource& window);

// Appends to every value one bytes source per time source it has, after all
// of its own sources, in the order of the time sources.
void add_time_map_sources(std::vector<Run>& runs, const TimeMap& map);

}  // namespace orv::studio
