#pragma once
// Gives a file its byte structure: chooses the walker by the format id, hands
// it the file read whole or through windows, turns every problem into the
// structure's note, and keeps finished structures by "digest:format".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_reader.hpp"
#include "core/result.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio {

struct FileEntry;

// A walker adds parts and fields to the structure under construction and gives
// nothing or an error text (which becomes the note; what it added stays).
// An exception escaping a walker discards everything it added.
//
// Whole-read walkers get the file's bytes (at most 512 MiB).
using WholeWalker = core::Result<void> (*)(Structure& structure, const core::ByteReader& bytes);
// Windowed walkers get the open file; `file.size()` is the entry's size.
using WindowedWalker = core::Result<void> (*)(Structure& structure, WindowReader& file);
// Walkers that need no bytes at all, only the entry's size.
using UnreadWalker = core::Result<void> (*)(Structure& structure, uint64_t size);

enum class WalkerInput { unread, whole, windowed };

// One row per format id.
struct WalkerRow {
  std::string_view format;
  WalkerInput input = WalkerInput::unread;
  WholeWalker whole = nullptr;
  WindowedWalker windowed = nullptr;
  UnreadWalker unread = nullptr;
  // The builder first adds the part "file" (kind "file", 0 to the size, no
  // parent) as part 0, and the walker lays the file's contents out under it.
  bool whole_file_part = false;
  // The libFuzzer target that feeds this walker any bytes: fuzz/{name}_fuzz.cpp.
  std::string_view fuzz_target = {};

  constexpr WalkerRow fuzzed_by(std::string_view target) const {
    WalkerRow row = *this;
    row.fuzz_target = target;
    return row;
  }
};

constexpr WalkerRow whole_row(std::string_view format, WholeWalker walker) {
  return WalkerRow{format, WalkerInput::whole, walker, nullptr, nullptr, false};
}
constexpr WalkerRow windowed_row(std::string_view format, WindowedWalker walker, bool whole_file_part = false) {
  return WalkerRow{format, WalkerInput::windowed, nullptr, walker, nullptr, whole_file_part};
}
constexpr WalkerRow unread_row(std::string_view format, UnreadWalker walker) {
  return WalkerRow{format, WalkerInput::unread, nullptr, nullptr, walker, false};
}

// The table of this build (structure/walkers.cpp); a format id without a row
// gets the note "the byte structure of {} files is not read".
std::span<const WalkerRow> structure_walkers();
// The first row for the format id, or null.
const WalkerRow* find_walker(std::span<const WalkerRow> rows, std::string_view format);

// The builder's own rows.
core::Result<void> walk_utf8_text(Structure& structure, uint64_t size);      // nothing at all
core::Result<void> walk_utf8_bom_text(Structure& structure, uint64_t size);  // the "bom" part

// The structure cache lives in the reader registry under the registry's lock;
// the builder holds the lock only for the look-up and the insert.
using StructureCacheMap = std::map<std::string, std::shared_ptr<const Structure>, std::less<>>;
struct StructureCacheRef {
  std::mutex& lock;
  StructureCacheMap& structures;
};

// "{digest}:{format}"
std::string structure_cache_key(std::string_view sha256, std::string_view format);

// Never fails: every problem ends up in the note. Two threads missing on the
// same key both build; the later insert wins and each gets what it built.
std::shared_ptr<const Structure> build_structure(StructureCacheRef cache, const std::string& full_path,
                                                 const FileEntry& entry, std::string_view sha256,
                                                 std::span<const WalkerRow> rows = structure_walkers());

// The walk alone, without the cache.
Structure walk_structure(const std::string& full_path, const FileEntry& entry,
                         std::span<const WalkerRow> rows = structure_walkers());

}  // namespace orv::studio
