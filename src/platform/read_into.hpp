#pragma once
// Positioned reads into a buffer the caller owns, for bodies streamed piece by
// piece without a copy of their own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace orv::platform {

// Reads up to into.size() bytes at offset with pread, retrying interrupted
// calls; fewer at the end of the file, 0 past it. Error: the system's text.
core::Result<size_t> read_into(const OpenFile& file, uint64_t offset, std::span<char> into);

}  // namespace orv::platform
