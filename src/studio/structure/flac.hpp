#pragma once
// FLAC: the signature, every metadata block and the audio frames, with the
// stream's sample rate, channel count and duration from STREAMINFO. Reads 4
// bytes per metadata block and 18 of STREAMINFO; no audio frame is read.
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

core::Result<void> flac_structure(Structure& structure, WindowReader& file);

// "STREAMINFO" ... "PICTURE" for types 0 to 6, else "metadata block".
std::string_view flac_block_label(uint8_t type);

}  // namespace orv::studio
