#pragma once
// GET raw: one workspace file byte for byte, whole or one byte range, for the
// browser's own image, audio and video elements. The file is streamed from
// disk in bounded pieces, never held whole.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "studio/server/http_server.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/server_state.hpp"

namespace orv::studio {

inline constexpr std::string_view kFileNotOpened = "the file could not be opened";
inline constexpr std::string_view kSeekFailed = "seek failed";

// A range of bytes, both ends included.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The value of the first header named Range in any ASCII case; later ones are ignored.
std::optional<std::string> first_range_header(std::span<const HttpHeader> headers);

// A Range value against a file of `size` bytes: one satisfiable range of the
// form bytes=a-b, bytes=a- or bytes=-n (numbers may carry one '+'), the end cut
// to the last byte; none for anything that cannot be served.
std::optional<ByteRange> decide_byte_range(std::string_view value, uint64_t size);

// The type a file is answered with: its own, except that anything a browser
// would render as a page (HTML, XHTML, XML, SVG) goes out as plain text.
std::string raw_media_type(std::string_view media_type);

// The route: 200 with the whole file, 206 with one range, 416 for a Range that
// cannot be served; 400, 404 and 500 as JSON errors. Every answer carries
// nosniff and a sandbox policy, so a file is never run as part of the studio.
core::Result<HttpResponse> serve_raw_file(const RequestContext& request, ServerState& state);

}  // namespace orv::studio
