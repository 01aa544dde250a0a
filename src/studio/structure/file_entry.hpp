#pragma once
// The entry of one workspace file: where it lies, its size and time, and what
// its first bytes say it is.
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/files.hpp"
#include "studio/model/file_entry.hpp"

namespace orv::studio {

// Reads at most 64 KiB from the start of the file, in one read. Errors are the
// file system's texts; anything but a regular file is refused with
// "{path} is not a regular file".
core::Result<FileEntry> build_file_entry(const std::string& workspace_root, const std::string& file_path);
// The same for a file already open at `file_path` (size, time and head from it).
core::Result<FileEntry> file_entry_of(const platform::OpenFile& file, const std::string& workspace_root,
                                      const std::string& file_path);

// The file path relative to the root when the root leads it (component by
// component), else the whole file path.
std::string relative_entry_path(const std::string& workspace_root, const std::string& file_path);

// path, name, size, modified (null when absent or not finite), kind, format,
// media_type, is_text: no member is ever left out.
core::Json file_entry_to_json(const FileEntry& entry);
core::Json file_kind_to_json(FileKind kind);

}  // namespace orv::studio
