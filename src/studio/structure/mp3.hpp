#pragma once
// MP3: the ID3v2 tag at the start, the ID3v1 tag at the end and the audio
// frames between. No fields; two small reads whatever the file's size.
#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

core::Result<void> mp3_structure(Structure& structure, WindowReader& file);

}  // namespace orv::studio
