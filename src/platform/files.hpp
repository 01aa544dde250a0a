#pragma once
// Files and folders. Every workspace file is opened read-only, close-on-exec and
// non-blocking; only regular files are opened as workspace files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orv::platform {

using core::Result;

enum class EntryType { missing, regular, folder, link, other };

struct FileInfo {
  EntryType type = EntryType::missing;
  uint64_t size = 0;
  int64_t mtime_s = 0;   // Unix seconds
  int64_t mtime_ns = 0;  // nanoseconds within the second
  bool executable = false;
  std::optional<double> modified_seconds() const;  // seconds with the fraction
};

// Follows links. Error: the system's text.
Result<FileInfo> stat_path(const std::string& path);
// Does not follow a final link.
Result<FileInfo> lstat_path(const std::string& path);
bool is_folder(const std::string& path);
bool is_regular_file(const std::string& path);

// The system's error text for an errno value.
std::string error_text(int errno_value);

// An open read-only file for windowed reads.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Refuses anything but a regular file with "{path} is not a regular file".
  static Result<OpenFile> open(const std::string& path);
  // open, then a check of what was really opened: the descriptor's own path
  // must lie inside `root` (canonical and absolute), name by name. A folder on
  // the way swapped for a link after the path was checked shows here, so
  // nothing outside is ever read. Error: kOutsideWorkspace.
  static Result<OpenFile> open_inside(const std::string& root, const std::string& path);
  // open_inside with a canonical path (doubled '/' aside) as its own root: what
  // was opened must be that very path, found inside the workspace earlier.
  static Result<OpenFile> open_canonical(const std::string& path);
  uint64_t size() const { return size_; }
  // fstat of the open file.
  Result<FileInfo> info() const;
  int fd() const { return fd_; }
  // Reads up to len bytes at offset (fewer at the end, none past it).
  Result<std::string> read_at(uint64_t offset, uint64_t len) const;
  // Reads at most `limit + 1` bytes from the start, so callers can tell "over the limit".
  Result<std::string> read_all_capped(uint64_t limit) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

inline constexpr std::string_view kOutsideWorkspace = "the path must stay inside the workspace";

// The path a descriptor has open, as the system records it (/proc/self/fd).
Result<std::string> opened_path(int fd);
// The names of a path as a walk sees them: a leading "/" for an absolute path,
// then the names, without empty and "." ones ("..", links and '\\' stay as
// they are).
std::vector<std::string_view> path_names(std::string_view path);
// Where `path` lies below `root`, compared name by name (empty and "." names
// skipped): the names after root's joined by '/', "" for root itself, none when
// path does not lie inside root or root is empty. Links are not looked at, so
// both should be canonical for the answer to say where the file really is.
std::optional<std::string> path_below(std::string_view root, std::string_view path);
// Whether `path` is `root` or lies below it: path_below has an answer.
bool lies_inside(std::string_view root, std::string_view path);

// Whole read of a regular file, at most limit + 1 bytes.
Result<std::string> read_file_capped(const std::string& path, uint64_t limit);
// Whole read of any file the system itself keeps (config, supplied values), capped.
Result<std::string> read_text_file(const std::string& path, uint64_t limit = 64ull << 20);

// Canonical absolute path, links resolved. Error: "{path}: {system text}".
Result<std::string> canonical_path(const std::string& path);
// The same as UTF-8 text, for answers and files (invalid sequences as U+FFFD).
Result<std::string> canonical_path_text(const std::string& path);
// canonical_path's error without the path it names, for callers that word their own.
std::string error_without_path(const std::string& error, const std::string& path);
// Joins with '/', without doubling it.
std::string join_path(std::string_view a, std::string_view b);
std::string file_name_of(std::string_view path);
std::string parent_of(std::string_view path);

// Replaces the file atomically: an unnamed file (O_TMPFILE) in the same folder,
// written and synced, linked under a temporary name, renamed. A killed writer
// leaves nothing but for the instant between link and rename, and the next
// save removes temporary files of this pattern (".{name}.tmp-{pid}-XXXXXX")
// whose writer has ended, and any older than ten minutes. Where the file
// system has no unnamed files, a named temporary file is written instead.
Result<void> write_file_atomic(const std::string& path, std::string_view data, unsigned mode = 0644);
// Creates the file only when nothing is there; the content appears whole or not at all
// (an unnamed file linked in one step). Gives false when the file already existed.
Result<bool> create_file_exclusive(const std::string& path, std::string_view data, unsigned mode = 0644);
Result<void> append_file(const std::string& path, std::string_view data);
Result<void> remove_file(const std::string& path);
// Makes the folder and its parents; `mode` for the folders it makes.
Result<void> make_folders(const std::string& path, unsigned mode = 0755);

struct FolderEntry {
  std::string name;
  EntryType type = EntryType::missing;  // from lstat: links are EntryType::link
};
// Entries of one folder, without "." and "..", in the order the system gives them.
Result<std::vector<FolderEntry>> list_folder(const std::string& path);

// TMPDIR when set and not empty, else "/tmp".
std::string temp_folder();

}  // namespace orv::platform
