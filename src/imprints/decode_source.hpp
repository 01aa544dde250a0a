#pragma once
// The decoder's entry over bytes already in memory (for the fuzz target and tests):
// the same probing, track choice, decoding and conversion as decode_audio_file.
#include <string_view>

#include "imprints/decode.hpp"

namespace orv::imprints {

// `extension` (the file name's extension, without the dot) names the input to the
// demuxer; the format itself comes from the bytes alone.
core::Result<DecodedAudio> decode_audio_bytes(std::string_view bytes, std::string_view extension);

// The extension of a path: the file name after its last '.', unless that dot opens the
// name or the name is ".."; empty otherwise.
std::string_view extension_hint(std::string_view path);

}  // namespace orv::imprints
