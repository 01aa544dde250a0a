#pragma once
// One workspace file: where it lies, its size and time, and what it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::studio {

enum class FileKind : uint8_t { Activity = 0, Audio = 1, Video = 2, Image = 3, Text = 4, Binary = 5 };

// "activity", "audio", "video", "image", "text" or "binary".
std::string_view file_kind_name(FileKind kind);
std::optional<FileKind> file_kind_from_name(std::string_view name);

struct FileEntry {
  std::string path;  // relative to the workspace, components joined by '/'
  std::string name;  // the last component of the path
  uint64_t size = 0;
  std::optional<double> modified;  // Unix seconds with the fraction; absent before 1970
  FileKind kind = FileKind::Binary;
  std::string format;      // format id, such as "fit" or "utf-8"
  std::string media_type;  // IANA media type
  bool is_text = false;
  bool operator==(const FileEntry&) const = default;
};

}  // namespace orv::studio
