#pragma once
// Activity files are read whole, and only up to the byte structure's limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orv::ingest {

inline constexpr uint64_t kActivityFileLimit = uint64_t{512} << 20;
inline constexpr std::string_view kActivityFileTooLarge = "larger than 512 MiB; the file is not read";

// The whole file, or the system's text for a file that cannot be read, or
// kActivityFileTooLarge for one above the limit (then not read at all).
// `path` is canonical, as confinement to the workspace gave it: what is opened
// must be that very file (see OpenFile::open_canonical).
core::Result<std::string> read_activity_file(const std::string& path);

}  // namespace orv::ingest
