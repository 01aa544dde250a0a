#pragma once
// The SHA-256 digest of a file's bytes, read in 1 MiB pieces.
#include <string>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace orv::platform {

// Error: "{path}: {system text}".
core::Result<std::string> sha256_file_hex(const std::string& path);
// The same over a file already open; `path` names it in errors.
core::Result<std::string> sha256_file_hex(const OpenFile& file, const std::string& path);

}  // namespace orv::platform
