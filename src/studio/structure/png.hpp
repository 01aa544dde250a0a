#pragma once
// PNG: the signature and each chunk as a part; IHDR dimensions, text chunks
// and the eXIf chunk as fields.
#include "core/byte_reader.hpp"
#include "core/result.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

// Texts of image.text fields are cut to this many characters.
inline constexpr size_t kImageTextChars = 300;

core::Result<void> png_structure(Structure& structure, const core::ByteReader& bytes);

}  // namespace orv::studio
