#pragma once
// JPEG: markers, segments and scan data as parts; frame dimensions, comments
// and EXIF as fields.
#include "core/byte_reader.hpp"
#include "core/result.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

core::Result<void> jpeg_structure(Structure& structure, const core::ByteReader& bytes);

// The part label of the segment with marker byte m; `payload` is what follows
// its two length bytes.
std::string jpeg_segment_label(uint8_t m, std::string_view payload);

}  // namespace orv::studio
