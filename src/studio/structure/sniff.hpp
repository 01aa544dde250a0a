#pragma once
// What a file is, from its first bytes: the container and image signatures we
// know, else a text test. The extension only breaks ties between formats that
// share a signature and picks the media type of plain text.
#include <cstddef>
#include <string>
#include <string_view>

#include "studio/model/file_entry.hpp"

namespace orv::studio {

// At most this many bytes from the start of a file are looked at.
inline constexpr size_t kSniffHeadSize = 65536;

struct SniffResult {
  std::string format;      // format id: "fit", "wav", "utf-8", "unknown", ...
  std::string media_type;  // IANA media type
  FileKind kind = FileKind::Binary;
  bool is_text = false;  // "utf-8", "utf-8-bom", "gpx", "tcx", "kml"
  bool operator==(const SniffResult&) const = default;
};

// `head` is what one read from the start of the file gave (at most 64 KiB);
// `extension` is lower-cased already (see file_extension).
SniffResult sniff_head(std::string_view head, std::string_view extension);

// The text after the last '.' of the name with A-Z lowered; empty without a '.'.
std::string file_extension(std::string_view name);

// The media type of a plain text file by its extension ("text/plain" otherwise).
std::string_view text_media_type(std::string_view extension);

}  // namespace orv::studio
