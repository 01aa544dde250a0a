#pragma once
// A file's SHA-256 digest (its identity everywhere), through the registry's
// digest cache.
#include <string>

#include "core/result.hpp"
#include "studio/model/file_entry.hpp"

namespace orv::studio {

struct ReaderRegistry;

// `full_path` as confine_to_workspace gave it; `entry` built just before, whose
// size and modification time decide whether a cached digest still holds. The
// file is read and hashed outside the registry lock. Errors: the open or read
// failure, "{path}: {system text}"; nothing is cached then.
core::Result<std::string> file_sha256(const ReaderRegistry& registry, const std::string& full_path, const FileEntry& entry);

}  // namespace orv::studio
