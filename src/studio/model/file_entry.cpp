/*
 * Maps file kinds to names and back through one table, whose order must match the numeric values
 * of FileKind.
 */
#include "studio/model/file_entry.hpp"

#include <array>

namespace orv::studio {

namespace {
constexpr std::array<std::string_view, 6> kKindNames = {"activity", "audio", "video", "image", "text", "binary"};
}

std::string_view file_kind_name(FileKind kind) {
  // A code outside the table, such as 6, reads as "binary" instead of indexing past the end.
  auto code = static_cast<size_t>(kind);
  return code < kKindNames.size() ? kKindNames[code] : std::string_view("binary");
}

std::optional<FileKind> file_kind_from_name(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<FileKind>(i);
  return std::nullopt;
}

}  // namespace orv::studio
