/*
 * Builds the FileEntry of one workspace file and writes entries as JSON. build_file_entry checks
 * and opens the path, then hands over to file_entry_of, which takes size, time and head from the
 * open file and lets sniff_head decide kind, format and media type. Names and paths are decoded to
 * valid UTF-8 on the way in.
 */
#include "studio/structure/file_entry.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "studio/structure/sniff.hpp"

namespace orv::studio {

namespace {

std::string last_component(std::string_view path) {
  // An empty path, or one that ends in the root or in "..", names no file and gives an empty name.
  auto parts = platform::path_names(path);
  if (parts.empty()) return {};
  std::string_view last = parts.back();
  if (last == "/" || last == "..") return {};
  return core::decode_utf8_lossy(last);
}

}  // namespace

std::string relative_entry_path(const std::string& workspace_root, const std::string& file_path) {
  // A '\' is an ordinary character of a file name here, not a separator.
  return core::decode_utf8_lossy(platform::path_below(workspace_root, file_path).value_or(file_path));
}

core::Result<FileEntry> build_file_entry(const std::string& workspace_root, const std::string& file_path) {
  // A path that stat_path refuses is never opened.
  auto info = platform::stat_path(file_path);
  if (!info) return core::err(info.error());
  auto file = platform::OpenFile::open(file_path);
  if (!file) return core::err(file.error());
  return file_entry_of(*file, workspace_root, file_path);
}

core::Result<FileEntry> file_entry_of(const platform::OpenFile& file, const std::string& workspace_root,
                                      const std::string& file_path) {
  // Size and time come from what was opened, like the head: one file throughout.
  auto info = file.info();
  if (!info) return core::err(info.error());
  auto head = file.read_at(0, kSniffHeadSize);
  if (!head) return core::err(head.error());

  FileEntry entry;
  entry.name = last_component(file_path);
  entry.path = relative_entry_path(workspace_root, file_path);
  entry.size = info->size;
  // A time before 1970 leaves `modified` unset, which file_entry_to_json writes as null.
  if (info->mtime_s >= 0) entry.modified = info->modified_seconds();

  // The extension comes from entry.name, so the name must be set before this call.
  SniffResult sniffed = sniff_head(*head, file_extension(entry.name));
  entry.kind = sniffed.kind;
  entry.format = std::move(sniffed.format);
  entry.media_type = std::move(sniffed.media_type);
  entry.is_text = sniffed.is_text;
  return entry;
}

core::Json file_kind_to_json(FileKind kind) { return core::Json(std::string(file_kind_name(kind))); }

core::Json file_entry_to_json(const FileEntry& e) {
  core::Json j = core::Json::object();
  j["path"] = e.path;
  j["name"] = e.name;
  j["size"] = e.size;
  // JSON has no notation for NaN or infinity, so such a time becomes null and the member stays
  // present.
  if (e.modified && std::isfinite(*e.modified))
    j["modified"] = *e.modified;
  else
    j["modified"] = nullptr;
  j["kind"] = file_kind_to_json(e.kind);
  j["format"] = e.format;
  j["media_type"] = e.media_type;
  j["is_text"] = e.is_text;
  return j;
}

}  // namespace orv::studio
