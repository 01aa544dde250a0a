/*
 * Turns a file entry into a description of its byte layout. build_structure looks in the shared
 * cache first and on a miss calls walk_structure, which finds the row for the entry's format and
 * lets run_row obtain the input that row asks for and call its walker. Errors travel back as
 * results and exceptions are caught on the way, so the caller gets a structure either way, with
 * the problem in its note.
 */
#include "studio/structure/builder.hpp"

#include <fmt/format.h>

#include <exception>

#include "platform/files.hpp"
#include "studio/model/file_entry.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kInternalFailure = "the structure walker stopped on an internal error";

core::Result<void> run_row(const WalkerRow& row, Structure& s, const std::string& full_path, const FileEntry& entry) {
  switch (row.input) {
    case WalkerInput::unread:
      // A row without a walker function counts as success and adds nothing.
      if (!row.unread) return {};
      return row.unread(s, entry.size);
    case WalkerInput::whole: {
      // The read comes before the check for a walker, so a file that cannot be read is reported
      // even when the row has none. The bytes stay in this scope while the walker's reader views
      // them.
      auto bytes = read_whole_file_limited(full_path, entry.size);
      if (!bytes) return core::err(bytes.error());
      if (!row.whole) return {};
      return row.whole(s, core::ByteReader(std::string_view(*bytes)));
    }
    case WalkerInput::windowed: {
      auto file = platform::OpenFile::open_canonical(full_path);
      if (!file) return core::err(file.error());
      WindowReader reader(*file, entry.size);
      // Added before the walker runs so that it gets index 0 and the walker can name it as the
      // parent of its own parts.
      if (row.whole_file_part) add_part(s, std::nullopt, "file", "file", 0, entry.size);
      if (!row.windowed) return {};
      return row.windowed(s, reader);
    }  // the file is closed here, when the walker has returned
  }
  return {};
}

}  // namespace

core::Result<void> walk_utf8_text(Structure&, uint64_t) { return {}; }

core::Result<void> walk_utf8_bom_text(Structure& s, uint64_t size) {
  // The UTF-8 mark is three bytes long. An entry of 10 bytes gets a part of 3, one of 2 bytes gets
  // a part of 2, so the part never runs past the end.
  add_part(s, std::nullopt, "byte-order mark", "bom", 0, size < 3 ? size : 3);
  return {};
}

const WalkerRow* find_walker(std::span<const WalkerRow> rows, std::string_view format) {
  for (const auto& row : rows)
    if (row.format == format) return &row;
  return nullptr;
}

std::string structure_cache_key(std::string_view sha256, std::string_view format) {
  return fmt::format("{}:{}", sha256, format);
}

Structure walk_structure(const std::string& full_path, const FileEntry& entry, std::span<const WalkerRow> rows) {
  Structure s;
  s.format = entry.format;
  const WalkerRow* row = find_walker(rows, entry.format);
  if (!row) {
    s.note = fmt::format("the byte structure of {} files is not read", entry.format);
    return s;
  }
  try {
    auto walked = run_row(*row, s, full_path, entry);
    // A returned error only sets the note, so the parts added before it remain, unlike after an
    // exception.
    if (!walked) s.note = walked.error();
  } catch (...) {
    // Nothing a failed walk added is kept.
    s = Structure{};
    // The reset above cleared the format as well, so it is set again.
    s.format = entry.format;
    s.note = std::string(kInternalFailure);
  }
  return s;
}

std::shared_ptr<const Structure> build_structure(StructureCacheRef cache, const std::string& full_path,
                                                 const FileEntry& entry, std::string_view sha256,
                                                 std::span<const WalkerRow> rows) {
  // The path is not in the key, so files with the same digest and format share one structure
  // wherever they lie.
  std::string key = structure_cache_key(sha256, entry.format);
  {
    // This block ends before the walk starts, so a slow file does not hold up other users of the
    // lock.
    std::lock_guard<std::mutex> hold(cache.lock);
    auto hit = cache.structures.find(key);
    if (hit != cache.structures.end()) return hit->second;
  }
  std::shared_ptr<const Structure> built;
  try {
    built = std::make_shared<const Structure>(walk_structure(full_path, entry, rows));
  } catch (...) {
    // Only allocation can fail here; the note still says what happened.
    Structure s;
    s.format = entry.format;
    s.note = std::string(kInternalFailure);
    built = std::make_shared<const Structure>(std::move(s));
  }
  std::lock_guard<std::mutex> hold(cache.lock);
  // Replacing an entry is harmless to callers that already hold the earlier structure, since their
  // shared_ptr keeps it alive.
  cache.structures.insert_or_assign(std::move(key), built);
  return built;
}

}  // namespace orv::studio
