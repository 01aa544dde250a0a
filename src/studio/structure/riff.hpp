#pragma once
// RIFF (WAVE, AVI, WebP and any other form): the tree of chunks and lists. For
// WAVE the format chunk's channel count, sample rate and sample size and the
// data chunk's stated length become fields, and PCM-like formats get the time
// map. Only chunk headers and the 16 bytes of a format chunk are read.
#include <cstdint>

#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

// Chunks per level that get parts; the 2001st ends the level, truncated.
inline constexpr uint32_t kRiffChunksPerLevel = 2000;
// Lists nest at most this deep; a LIST met deeper is a plain chunk.
inline constexpr uint32_t kRiffListDepth = 4;

core::Result<void> riff_structure(Structure& structure, WindowReader& file);

// Whether a WAVE format tag counts its block align in whole sample frames:
// PCM, IEEE float, A-law, mu-law and extensible.
bool wave_tag_has_sample_frames(uint16_t format_tag);

}  // namespace orv::studio
