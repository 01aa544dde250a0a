#pragma once
// Matroska and WebM (EBML): the tree of elements, with the duration scaled by
// the timestamp scale, the writing date, title, muxing and writing programs,
// each track's codec and the video picture size. Element headers are read 16
// bytes at a time, data only for small leaves; Clusters are never opened.
#include <cstdint>

#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

// Clusters per level that get parts.
inline constexpr uint64_t kMatroskaClusterParts = 2000;
// Clusters skipped after those at one level before the level ends.
inline constexpr uint64_t kMatroskaClustersSkipped = 1000000;
// Open elements are walked while their own depth is below this.
inline constexpr uint32_t kMatroskaOpenDepth = 5;
// Leaf data longer than this is not read.
inline constexpr uint64_t kMatroskaLeafBytes = 256;
// Seconds from 1970-01-01 to 2001-01-01, the DateUTC epoch.
inline constexpr double kMatroskaEpochOffset = 978307200.0;

// The whole file from 0 to its size; adds mkv.duration_s after a walk without error.
core::Result<void> matroska_structure(Structure& structure, WindowReader& file);

// The part label of an element ID (kept with its length marker bits).
std::string matroska_element_label(uint64_t id);

}  // namespace orv::studio
