#pragma once
// Small helpers the recording readers (imprints, pelk, geocode) share.
#include <optional>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "studio/model/source.hpp"

namespace orv::studio {

// The format ids whose audio the decoder reads, byte for byte: "wav", "flac",
// "mp3", "ogg", "m4a", "mp4", "mov", "aac". Matroska and WebM are left out.
bool is_decodable_audio_format(std::string_view format);

// An independent copy of the source (every text copied).
Source clone_source(const Source& source);

// {"lower", "upper"}, else {"lo", "hi"} (never mixed), or an array whose first
// two elements are numbers; both finite. Not ordered.
std::optional<std::pair<double, double>> band_from_json(const core::Json& value);
std::optional<std::pair<double, double>> band_from_json(const core::OrderedJson& value);

}  // namespace orv::studio
