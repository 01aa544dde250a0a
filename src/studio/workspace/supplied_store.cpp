/*
 * Keeps a workspace's supplied values in one JSON document, which is parsed from an object or
 * array form and always written in one object form. supply_value and unsupply_value resolve the
 * file and its digest, then hand an edit to change_store, which takes the locks, reads the list,
 * applies the edit and saves the whole list. The digest ties an entry to the file's content.
 * Reading tells an absent store from a broken one, and only load_supplied treats both as empty.
 */
#include "studio/workspace/supplied_store.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "studio/readers/registry.hpp"
#include "studio/workspace/digests.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

namespace {

using core::OrderedJson;
using core::err;

constexpr const char* kFolderName = ".studio";
constexpr const char* kFileName = "supplied.json";
constexpr const char* kLockName = "supplied.json.lock";

constexpr uint64_t kStoreReadLimit = kSuppliedStoreLimit;

// --- the read form -------------------------------------------------------------
// Messages name the document "struct SuppliedFile" and an entry "struct Supplied";
// load_supplied drops them, they only tell tests and callers what went wrong.

core::Result<std::string> string_member(const OrderedJson& v, const char* name) {
  if (!v.is_string()) return err(std::string("invalid type for `") + name + "`, expected a string");
  return v.get<std::string>();
}

core::Result<std::optional<std::string>> optional_string_member(const OrderedJson& v, const char* name) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return err(std::string("invalid type for `") + name + "`, expected a string or null");
  return std::optional<std::string>{v.get<std::string>()};
}

core::Result<double> number_member(const OrderedJson& v, const char* name) {
  // Unsigned is tested first because is_number_integer also holds for unsigned numbers: 2^63 read
  // as int64_t would come out negative.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return err(std::string("invalid type for `") + name + "`, expected a number");
}

// In the array form the position alone names a member: sha256, path, slot, value, note, who, at.
// An absent note or who must therefore be an explicit null, and the length is checked before any
// index is used.
core::Result<Supplied> entry_from_array(const OrderedJson& a) {
  if (a.size() != 7)
    return err("invalid length " + std::to_string(a.size()) + ", expected struct Supplied with 7 elements");
  Supplied s;
  static const char* names[4] = {"sha256", "path", "slot", "value"};
  // Runs parallel to names, so index i pairs a member's name for the error text with the field it
  // fills.
  std::string* fields[4] = {&s.sha256, &s.path, &s.slot, &s.value};
  for (int i = 0; i < 4; ++i) {
    auto text = string_member(a[i], names[i]);
    if (!text) return err(text.error());
    *fields[i] = std::move(*text);
  }
  auto note = optional_string_member(a[4], "note");
  if (!note) return err(note.error());
  s.note = std::move(*note);
  auto who = optional_string_member(a[5], "who");
  if (!who) return err(who.error());
  s.who = std::move(*who);
  auto at = number_member(a[6], "at");
  if (!at) return err(at.error());
  s.at = *at;
  return s;
}

// Walks the members in whatever order they come and records the required ones in seen. note and
// who are not recorded, so leaving them out is accepted and they stay empty.
core::Result<Supplied> entry_from_object(const OrderedJson& o) {
  Supplied s;
  bool seen[5] = {};
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    const OrderedJson& v = it.value();
    // Marks the member as seen only once its text has been stored; a wrong type is reported as
    // such and not as a missing field.
    auto take = [&](int index, std::string& field) -> core::Result<void> {
      auto r = string_member(v, k.c_str());
      if (!r) return err(r.error());
      field = std::move(*r);
      seen[index] = true;
      return {};
    };
    // Starts as success, so a member that does not go through take, such as an unknown one, passes
    // the check after the chain.
    core::Result<void> r;
    if (k == "sha256") {
      r = take(0, s.sha256);
    } else if (k == "path") {
      r = take(1, s.path);
    } else if (k == "slot") {
      r = take(2, s.slot);
    } else if (k == "value") {
      r = take(3, s.value);
    } else if (k == "at") {
      auto at = number_member(v, "at");
      if (!at) return err(at.error());
      s.at = *at;
      seen[4] = true;
    } else if (k == "note" || k == "who") {
      auto opt = optional_string_member(v, k.c_str());
      if (!opt) return err(opt.error());
      (k == "note" ? s.note : s.who) = std::move(*opt);
    }
    if (!r) return err(r.error());
  }
  // The order must match the indices used above. An entry without "slot" leaves seen[2] false and
  // gives "missing field `slot`".
  static const char* names[5] = {"sha256", "path", "slot", "value", "at"};
  for (int i = 0; i < 5; ++i)
    if (!seen[i]) return err(std::string("missing field `") + names[i] + "`");
  return s;
}

core::Result<Supplied> entry_from_json(const OrderedJson& v) {
  if (v.is_object()) return entry_from_object(v);
  if (v.is_array()) return entry_from_array(v);
  return err("invalid type, expected struct Supplied");
}

// The range is checked before the narrowing cast: 4294967295 is accepted, while 4294967296 is
// refused instead of wrapping to 0.
core::Result<uint32_t> version_from_json(const OrderedJson& v) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
    return static_cast<uint32_t>(v.get<uint64_t>());
  // Covers numbers held as signed; a negative one fails here and falls through to the error.
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= std::numeric_limits<uint32_t>::max())
    return static_cast<uint32_t>(v.get<int64_t>());
  return err("invalid value for `version`, expected a u32");
}

core::Result<std::vector<Supplied>> values_from_json(const OrderedJson& v) {
  if (!v.is_array()) return err("invalid type for `values`, expected a sequence");
  std::vector<Supplied> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto e = entry_from_json(item);
    // One bad entry fails the whole list. Skipping it would let the next save drop it from the
    // file for good.
    if (!e) return err(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

// --- writers of one store --------------------------------------------------------

// One mutex per canonical workspace, so two spellings of one folder share it.
// Entries are never removed: there are as many as workspaces ever changed.
std::mutex& store_mutex(const std::string& canonical_workspace) {
  // Guards only the map. The returned mutex is locked by the caller after this guard is released,
  // so a long write in one workspace does not hold up another.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> mutexes;
  std::lock_guard lock(guard);
  auto& m = mutexes[canonical_workspace];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

using StoreChange = std::function<core::Result<void>(std::vector<Supplied>&)>;

// Load, change and save as one step that excludes every other change of the
// same store: in this process by the folder's mutex, across processes by flock
// on a lock file beside the store. A store that does not read is left alone.
core::Result<void> change_store(const std::string& workspace, bool may_create, const StoreChange& change) {
  // The canonical path is both the mutex key and the base of every later path, so it has to be
  // resolved before anything is locked.
  auto root = platform::canonical_path(workspace);
  if (!root) return err(platform::error_without_path(root.error(), workspace));
  std::lock_guard guard(store_mutex(*root));

  std::string folder = supplied_folder_path(*root);
  // lstat does not follow links, so a linked folder shows up as a link and is refused before a
  // lock file or store is created behind it.
  auto info = platform::lstat_path(folder);
  if (info && info->type == platform::EntryType::link) return err(link_refusal(folder));
  if (!info && may_create) {
    auto made = platform::make_folders(folder);
    if (!made) return err(made.error());
    // Looked up again because the lock branch below needs the new folder's info, and because a
    // link could have taken the name in the meantime.
    info = platform::lstat_path(folder);
    if (info && info->type == platform::EntryType::link) return err(link_refusal(folder));
  }
  // Declared outside the branch so that the lock is held until the function returns, covering the
  // read, the change and the save.
  std::optional<platform::FileLock> lock;
  // Without a folder and with may_create false no lock is taken: the store then reads as empty,
  // and a removal ends in "no such supplied value" without creating anything.
  if (info && info->type == platform::EntryType::folder) {
    auto held = platform::FileLock::acquire(platform::join_path(folder, kLockName));
    if (!held) return err(held.error());
    lock = std::move(*held);
  } else if (may_create) {
    return err(folder + " is not a folder");
  }

  // Read only once the locks are held; a list read earlier could miss another writer's entry, and
  // saving it would erase that entry.
  auto stored = read_supplied_store(*root);
  if (!stored) return err(std::string(kSuppliedStoreUnreadable));
  auto changed = change(*stored);
  // A refused change returns before the save, so the file on disk stays as it was.
  if (!changed) return changed;
  return save_supplied_values(*root, *stored);
}

// Whole seconds and the remainder are converted apart, since a present-day nanosecond count
// exceeds 2^53 and would be rounded as a double. 1500000000 ns gives 1 + 0.5 = 1.5; a clock before
// the epoch gives 0.
double now_seconds() {
  int64_t ns = platform::wall_clock_ns();
  if (ns < 0) return 0;
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

// Compares plain ASCII ranges, so the result does not depend on the locale and the bytes of a
// multi-byte UTF-8 letter are refused.
bool is_slot_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string supplied_folder_path(const std::string& workspace) { return platform::join_path(workspace, kFolderName); }

std::string supplied_file_path(const std::string& workspace) {
  return platform::join_path(supplied_folder_path(workspace), kFileName);
}

core::Result<SuppliedFile> parse_supplied_file(std::string_view text) {
  auto doc = core::parse_json_strict(text);
  if (!doc) return err(doc.error());
  SuppliedFile file;
  // The array form is positional, version first and values second, and returns here; the object
  // form below takes its members in either order.
  if (doc->is_array()) {
    if (doc->size() != 2)
      return err("invalid length " + std::to_string(doc->size()) +
                 ", expected struct SuppliedFile with 2 elements");
    auto version = version_from_json((*doc)[0]);
    if (!version) return err(version.error());
    auto values = values_from_json((*doc)[1]);
    if (!values) return err(values.error());
    return SuppliedFile{*version, std::move(*values)};
  }
  if (!doc->is_object()) return err("invalid type, expected struct SuppliedFile");
  bool has_version = false, has_values = false;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (it.key() == "version") {
      auto version = version_from_json(it.value());
      if (!version) return err(version.error());
      file.version = *version;
      has_version = true;
    } else if (it.key() == "values") {
      auto values = values_from_json(it.value());
      if (!values) return err(values.error());
      file.values = std::move(*values);
      has_values = true;
    }
  }
  if (!has_version) return err("missing field `version`");
  if (!has_values) return err("missing field `values`");
  return file;
}

std::string supplied_file_text(const std::vector<Supplied>& values) {
  // An ordered tree keeps insertion order, so the order of the assignments below is the order of
  // the members in the file.
  OrderedJson doc = OrderedJson::object();
  doc["version"] = 1;
  OrderedJson list = OrderedJson::array();
  for (const auto& s : values) {
    OrderedJson e = OrderedJson::object();
    e["sha256"] = s.sha256;
    e["path"] = s.path;
    e["slot"] = s.slot;
    e["value"] = s.value;
    e["note"] = s.note ? OrderedJson(*s.note) : OrderedJson(nullptr);
    e["who"] = s.who ? OrderedJson(*s.who) : OrderedJson(nullptr);
    // JSON has no form for NaN or infinity.
    e["at"] = std::isfinite(s.at) ? OrderedJson(s.at) : OrderedJson(nullptr);
    list.push_back(std::move(e));
  }
  doc["values"] = std::move(list);
  return core::write_json_pretty(doc);
}

core::Result<std::vector<Supplied>> read_supplied_store(const std::string& workspace) {
  std::string folder = supplied_folder_path(workspace);
  auto folder_info = platform::lstat_path(folder);
  if (!folder_info) return std::vector<Supplied>{};
  if (folder_info->type == platform::EntryType::link) return err(link_refusal(folder));
  // Something other than a folder under this name cannot hold a store, so it counts as a missing
  // one and not as an error.
  if (folder_info->type != platform::EntryType::folder) return std::vector<Supplied>{};

  std::string path = supplied_file_path(workspace);
  // Existence is tested apart from reading, so that a file which is there but fails to read
  // becomes an error and is not mistaken for an empty store.
  if (!platform::lstat_path(path)) return std::vector<Supplied>{};
  auto text = platform::read_text_file(path, kStoreReadLimit);
  if (!text) return err(text.error());
  // A text of exactly 67108864 bytes still passes, the same bound that save_supplied_values
  // applies before writing.
  if (text->size() > kStoreReadLimit) return err(path + " is too large to read");
  auto file = parse_supplied_file(*text);
  if (!file) return err(path + ": " + file.error());
  return std::move(file->values);
}

std::vector<Supplied> load_supplied(const std::string& workspace) {
  auto stored = read_supplied_store(workspace);
  if (!stored) return {};
  return std::move(*stored);
}

core::Result<void> save_supplied_values(const std::string& workspace, const std::vector<Supplied>& values) {
  std::string folder = supplied_folder_path(workspace);
  auto info = platform::lstat_path(folder);
  if (info && info->type == platform::EntryType::link) return err(link_refusal(folder));
  // A document the store would refuse to read back is never written.
  std::string text = supplied_file_text(values);
  if (text.size() > kStoreReadLimit) return err(std::string(kSuppliedStoreFull));
  // Comes after the size check, so a refused save does not leave a new folder behind.
  auto made = platform::make_folders(folder);
  if (!made) return err(made.error());
  auto written = platform::write_file_atomic(supplied_file_path(workspace), text);
  if (!written) return err(written.error());
  return {};
}

core::Result<void> supply_value(const SupplyRequest& request, const ReaderRegistry& registry,
                                const std::string& workspace) {
  std::string slot(core::trim_white_space(request.slot));
  std::string value(core::trim_white_space(request.value));
  if (slot.empty() || value.empty()) return err("a slot and a value are needed");
  for (char c : slot)
    if (!is_slot_character(c)) return err("a slot name holds letters, digits, '.', '_' and '-' only");

  // The file is opened and its digest taken before change_store is called, so other writers do not
  // wait for that work.
  auto file = open_workspace_file(workspace, request.path);
  if (!file) return err(file.error());
  auto digest = file_sha256(registry, file->full_path, file->entry);
  if (!digest) return err(digest.error());

  // Stores the path from the opened entry, not the request's spelling. The time stays 0 until the
  // lock is held.
  Supplied entry{std::move(*digest), file->entry.path, std::move(slot), std::move(value), request.note,
                 request.who, 0};
  return change_store(workspace, true, [&](std::vector<Supplied>& values) -> core::Result<void> {
    // Taken under the writer lock, so the entries of one store follow the clock.
    entry.at = now_seconds();
    // Appending keeps the list oldest first. The entry is moved out, so this change can run only
    // once, as change_store does.
    values.push_back(std::move(entry));
    return {};
  });
}

core::Result<void> unsupply_value(const UnsupplyRequest& request, const ReaderRegistry& registry,
                                  const std::string& workspace) {
  const std::string& slot = request.slot;
  const int64_t at_ms = request.at_ms;
  auto file = open_workspace_file(workspace, request.path);
  if (!file) return err(file.error());
  auto digest = file_sha256(registry, file->full_path, file->entry);
  if (!digest) return err(digest.error());

  return change_store(workspace, false, [&](std::vector<Supplied>& values) -> core::Result<void> {
    size_t before = values.size();
    // Matches by digest and not by path, so an entry is still found after its file is renamed.
    // Times are compared as whole milliseconds, the unit of the request, and entries that share
    // all three are removed together.
    std::erase_if(values, [&](const Supplied& s) {
      return s.sha256 == *digest && s.slot == slot && supplied_at_ms(s.at) == at_ms;
    });
    // An unchanged size means nothing matched; the error keeps change_store from rewriting the
    // file.
    if (values.size() == before) return err("no such supplied value");
    return {};
  });
}

}  // namespace orv::studio
