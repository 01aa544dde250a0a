#pragma once
// ISO base media (MP4, QuickTime, M4A, HEIF): the tree of boxes, with the
// movie header's times, each track's picture size, handler and first codec,
// and the metadata items a camera or phone wrote. Box headers are read 16
// bytes at a time and payloads only for a few leaf boxes, up to a cap.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

// Seconds from 1904-01-01 (the movie header's epoch) to 1970-01-01.
inline constexpr double kMp4EpochOffset = 2082844800.0;

// The builder's entry: the file's boxes from 0 to the size, under the "file"
// part when the structure starts with it.
core::Result<void> isobmff_file_structure(Structure& structure, WindowReader& file);

// Walks the boxes of one level, [start, end), at the given depth (0 for the
// file's own boxes).
core::Result<void> isobmff_structure(WindowReader& file, uint64_t start, uint64_t end,
                                     std::optional<uint32_t> parent, uint32_t depth, Structure& structure);

}  // namespace orv::studio
