#pragma once
// The bytes view: a window of a workspace file's raw bytes for the hex view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orv::studio {

// A window is never longer than this (1 MiB), whatever the request asks.
inline constexpr uint64_t kBytesWindowLimit = 1048576;

// One optional '+' and one or more ASCII digits whose value fits in 64 bits;
// anything else (a sign '-', blanks, hex, an exponent, the empty text) gives none.
std::optional<uint64_t> parse_unsigned_param(std::string_view text);

// Up to `length` (cut to kBytesWindowLimit) bytes of the workspace file `path`
// from `offset`: shorter at the end of the file, empty at or beyond it. Errors:
// the texts of confine_to_workspace, the system's text for a failed open, move
// or read. Builds no entry and computes no digest.
core::Result<std::string> read_file_bytes(const std::string& workspace, const std::string& path, uint64_t offset,
                                          uint64_t length);

}  // namespace orv::studio
