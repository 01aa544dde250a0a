#pragma once
// The values a person supplied in one workspace: `.studio/supplied.json`, read
// leniently for records and rewritten whole, atomically, on every change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "studio/model/supplied.hpp"

namespace orv::studio {

struct ReaderRegistry;

// The whole document.
struct SuppliedFile {
  uint32_t version = 1;          // written as 1 whatever was read
  std::vector<Supplied> values;  // oldest first
  bool operator==(const SuppliedFile&) const = default;
};

// "{workspace}/.studio" and "{workspace}/.studio/supplied.json".
std::string supplied_folder_path(const std::string& workspace);
std::string supplied_file_path(const std::string& workspace);

// The read form: an object with `version` and `values` (or an array of the
// two), entries as objects or arrays of their seven members; unknown members
// skipped, duplicates, a byte-order mark or trailing text refused.
core::Result<SuppliedFile> parse_supplied_file(std::string_view text);
// The written form: two-space pretty JSON, members in declaration order, note
// and who as null when absent, no line break at the end.
std::string supplied_file_text(const std::vector<Supplied>& values);

// The store as it stands: a missing store is empty; one that exists but cannot
// be read or parsed (or whose `.studio` is a link) is an error.
core::Result<std::vector<Supplied>> read_supplied_store(const std::string& workspace);

// Never fails: a missing, unreadable or unparsable store gives the empty list.
std::vector<Supplied> load_supplied(const std::string& workspace);

// Makes `.studio` when missing (refusing one that is a link), then replaces
// supplied.json atomically with the whole document. Callers that change the
// store go through supply_value / unsupply_value, which hold its writer lock.
core::Result<void> save_supplied_values(const std::string& workspace, const std::vector<Supplied>& values);

// A value to supply to the workspace file `path`, as the request gave it.
struct SupplyRequest {
  std::string path;
  std::string slot;   // trimmed here
  std::string value;  // trimmed here
  std::optional<std::string> note;  // absent when not given or empty
  std::optional<std::string> who;
};

// The supplied value to take away: its file, slot and `at` in milliseconds
// (-1 when the request gave none that fits).
struct UnsupplyRequest {
  std::string path;
  std::string slot;
  int64_t at_ms = -1;
};

// Appends the value. Errors: "a slot and a value are needed", "a slot name
// holds letters, digits, '.', '_' and '-' only", those of open_workspace_file
// and file_sha256, kSuppliedStoreUnreadable, kSuppliedStoreFull, the save's.
core::Result<void> supply_value(const SupplyRequest& request, const ReaderRegistry& registry,
                                const std::string& workspace);
// Removes the entries of the file's digest with that slot and `at`
// milliseconds. Errors as supply_value, and "no such supplied value".
core::Result<void> unsupply_value(const UnsupplyRequest& request, const ReaderRegistry& registry,
                                  const std::string& workspace);

// The largest supplied.json that is read; a larger one is not read, and so
// never replaced.
inline constexpr uint64_t kSuppliedStoreLimit = uint64_t{64} << 20;
// A change that would make the store larger than it reads back writes nothing.
inline constexpr std::string_view kSuppliedStoreFull =
    "the supplied values of this workspace would pass 64 MiB, more than the store reads back; nothing was saved";

// A store that exists but does not read is never replaced.
inline constexpr std::string_view kSuppliedStoreUnreadable =
    "the supplied values of this workspace cannot be read; the file is left as it is";

}  // namespace orv::studio
