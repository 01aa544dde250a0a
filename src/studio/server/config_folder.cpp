/*
 * Finds the configuration folder from the environment and reads and writes the small files in it.
 * Each file operation resolves the folder afresh through config_dir, which also creates it, so no
 * path is cached between calls. Reading goes from a size-capped text read to a parser that takes a
 * document whole or rejects it whole; writing builds the full text first and then replaces the
 * file, while the log is only appended to. change_folders_file holds a file lock across its read,
 * change and write, so that processes sharing the folder do not lose each other's entries.
 */
#include "studio/server/config_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

using core::OrderedJson;

constexpr const char* kFoldersFile = "folders.json";
// The lock is a file of its own because folders.json is replaced on each save: a lock on the list
// itself could end up held on a file that no longer has that name.
constexpr const char* kFoldersLock = "folders.json.lock";
constexpr const char* kInstanceFile = "instance.json";
constexpr const char* kLogFile = "studio.log";
// The studio's own files are small; anything larger is not ours.
constexpr uint64_t kMaxStoredFile = uint64_t{16} << 20;

// An empty text counts as not absolute, so a variable set to nothing falls through to the next
// choice like an unset one.
bool is_absolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

std::optional<std::string> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then. A record that does
  // not fit makes the lookup fail, which counts as no home.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves `found` null,
  // so both have to be tested.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  // pw_dir points into buf, so the text is copied before buf goes away.
  return std::string(found->pw_dir);
}

std::optional<std::string> file_in_config(const char* name) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return platform::join_path(*dir, name);
}

std::optional<std::string> read_stored_file(const char* name) {
  auto path = file_in_config(name);
  if (!path) return std::nullopt;
  auto text = platform::read_text_file(*path, kMaxStoredFile);
  // The size is compared again after the read, so a text above 16777216 bytes is rejected however
  // the reader treats its limit.
  if (!text || text->size() > kMaxStoredFile) return std::nullopt;
  return std::move(*text);
}

// One item that is not a text rejects the whole list, so a damaged file is never half taken over.
// An empty array is a valid, empty list.
std::optional<std::vector<std::string>> string_list(const OrderedJson& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A text or null; anything else rejects the file.
bool read_optional_text(const OrderedJson& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// Takes integers from 0 to `max` and nothing else. With max 65535, 80 gives 80, while 65536, -1
// and 80.5 give none. The unsigned form is tested first so that a value beyond int64_t is not read
// through the signed type.
std::optional<uint64_t> whole_number(const OrderedJson& value, uint64_t max) {
  uint64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    int64_t i = value.get<int64_t>();
    if (i < 0) return std::nullopt;
    n = static_cast<uint64_t>(i);
  } else {
    return std::nullopt;
  }
  if (n > max) return std::nullopt;
  return n;
}

std::string one_line(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::string> choose_config_dir(const ConfigEnvironment& env, std::string_view edition_id) {
  // The override wins over everything else and gets no edition suffix, so editions started with
  // the same value share one folder.
  if (env.studio_config) return env.studio_config->empty() ? std::string(".") : *env.studio_config;
  std::string base;
  if (is_absolute(env.xdg_config_home))
    base = *env.xdg_config_home;
  else if (is_absolute(env.home))
    base = platform::join_path(*env.home, ".config");
  else
    return std::nullopt;
  // With edition "lab", no XDG_CONFIG_HOME and home "/home/u", the result is
  // "/home/u/.config/orvane-studio-lab".
  std::string name = edition_id == "standard" ? std::string("orvane-studio") : "orvane-studio-" + std::string(edition_id);
  return platform::join_path(base, name);
}

ConfigEnvironment current_config_environment() {
  ConfigEnvironment env;
  env.studio_config = platform::env_var(kConfigVariable.data());
  env.xdg_config_home = platform::env_var("XDG_CONFIG_HOME");
  env.home = platform::env_var("HOME");
  // A relative or empty HOME is replaced as well, not just a missing one. When the user database
  // has no answer either, home becomes none.
  if (!is_absolute(env.home)) env.home = home_from_user_database();
  return env;
}

// The path is given even when the folder could not be made; the caller then meets the failure in
// its own file operation.
std::optional<std::string> config_dir() {
  auto dir = choose_config_dir(current_config_environment(), builtin_edition().id);
  if (!dir) return std::nullopt;
  // Only the folders made here get 0700; an existing folder keeps its mode.
  (void)platform::make_folders(*dir, 0700);
  return dir;
}

std::string folders_file_text(const Folders& folders) {
  OrderedJson doc = OrderedJson::object();
  doc["folders"] = OrderedJson::array();
  for (const auto& f : folders.folders) doc["folders"].push_back(f);
  doc["last"] = folders.last ? OrderedJson(*folders.last) : OrderedJson(nullptr);
  return core::write_json_pretty(doc);
}

// Two shapes are read: an object, where "folders" is required, "last" may be missing and other
// members are ignored, or an array holding the same two values by position. [["/a","/b"],"/b"]
// gives two folders with "/b" as last, and [["/a"]] gives one folder and no last. Whether last is
// among the folders is not checked here.
std::optional<Folders> parse_folders_text(std::string_view text) {
  auto parsed = core::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const OrderedJson& doc = *parsed;
  Folders out;
  if (doc.is_object()) {
    auto f = doc.find("folders");
    if (f == doc.end()) return std::nullopt;
    auto list = string_list(*f);
    if (!list) return std::nullopt;
    out.folders = std::move(*list);
    auto l = doc.find("last");
    if (l != doc.end() && !read_optional_text(*l, out.last)) return std::nullopt;
    return out;
  }
  if (doc.is_array()) {
    if (doc.empty() || doc.size() > 2) return std::nullopt;
    auto list = string_list(doc[0]);
    if (!list) return std::nullopt;
    out.folders = std::move(*list);
    if (doc.size() == 2 && !read_optional_text(doc[1], out.last)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

Folders load_folders_file() {
  auto text = read_stored_file(kFoldersFile);
  if (!text) return {};
  auto folders = parse_folders_text(*text);
  return folders ? std::move(*folders) : Folders{};
}

// Takes no file lock itself and replaces the whole stored list with the given one;
// change_folders_file calls it with the lock held.
void save_folders_file(const Folders& folders) {
  auto path = file_in_config(kFoldersFile);
  if (!path) return;
  (void)platform::write_file_atomic(*path, folders_file_text(folders), 0644);
}

core::Result<Folders> change_folders_file(const Folders& current,
                                          const std::function<core::Result<void>(Folders&)>& change) {
  // The work is done on a copy, so a failing change leaves the caller's list as it was.
  Folders folders = current;
  auto lock_path = file_in_config(kFoldersLock);
  if (!lock_path) {
    auto changed = change(folders);
    if (!changed) return core::err(changed.error());
    return folders;
  }
  // Without the lock the change still applies: the list is never refused for it.
  auto lock = platform::FileLock::acquire(*lock_path);
  // What is stored wins over `current`. If `current` is ["/a"], the file holds ["/a","/b"] and the
  // change adds "/c", all three are saved and returned; a caller that keeps its own list has to
  // take over the result. `lock` stays in scope until the return, so it also covers the save.
  if (auto text = read_stored_file(kFoldersFile))
    if (auto stored = parse_folders_text(*text)) folders = std::move(*stored);
  auto changed = change(folders);
  if (!changed) return core::err(changed.error());
  save_folders_file(folders);
  return folders;
}

std::string instance_file_text(const Instance& instance) {
  OrderedJson doc = OrderedJson::object();
  doc["port"] = instance.port;
  doc["token"] = instance.token;
  doc["pid"] = instance.pid;
  doc["version"] = instance.version;
  return core::write_json(doc);
}

std::optional<Instance> parse_instance_text(std::string_view text) {
  auto parsed = core::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const OrderedJson& doc = *parsed;
  // These point into `parsed`, which has to outlive them. They stay null for a missing member, or
  // for a document of another shape, so one test below rejects all those cases.
  const OrderedJson *port = nullptr, *token = nullptr, *pid = nullptr, *version = nullptr;
  if (doc.is_object()) {
    auto find = [&](const char* name) -> const OrderedJson* {
      auto it = doc.find(name);
      return it == doc.end() ? nullptr : &*it;
    };
    port = find("port");
    token = find("token");
    pid = find("pid");
    version = find("version");
  } else if (doc.is_array() && doc.size() == 4) {
    port = &doc[0];
    token = &doc[1];
    pid = &doc[2];
    version = &doc[3];
  }
  if (!port || !token || !pid || !version) return std::nullopt;
  // The range is checked before narrowing; a plain cast would turn port 70000 into 4464.
  auto port_n = whole_number(*port, std::numeric_limits<uint16_t>::max());
  auto pid_n = whole_number(*pid, std::numeric_limits<uint32_t>::max());
  if (!port_n || !pid_n || !token->is_string() || !version->is_string()) return std::nullopt;
  Instance out;
  out.port = static_cast<uint16_t>(*port_n);
  out.token = token->get<std::string>();
  out.pid = static_cast<uint32_t>(*pid_n);
  out.version = version->get<std::string>();
  return out;
}

void write_instance_file(uint16_t port, std::string_view token, uint32_t pid) {
  auto path = file_in_config(kInstanceFile);
  if (!path) return;
  Instance instance{port, std::string(token), pid, std::string(program_version)};
  // It holds the access token: readable by its owner only.
  (void)platform::write_file_atomic(*path, instance_file_text(instance), 0600);
}

// A missing file and a malformed one both give none, so the caller cannot tell them apart.
std::optional<Instance> read_instance_file() {
  auto text = read_stored_file(kInstanceFile);
  if (!text) return std::nullopt;
  return parse_instance_text(*text);
}

// Both ids are widened to int64_t so that the unsigned stored value and the platform's id compare
// without a sign conversion.
bool instance_is_this_process(const Instance& instance) {
  return static_cast<int64_t>(instance.pid) == static_cast<int64_t>(platform::process_id());
}

// Deletes whatever instance file is there without looking at its pid; instance_is_this_process is
// the test for that.
void remove_instance_file() {
  auto path = file_in_config(kInstanceFile);
  if (path) (void)platform::remove_file(*path);
}

std::string log_line_text(double unix_seconds, std::string_view message) {
  // NaN and infinite times are turned into 0 as well, so the formatter gets a finite number that
  // is not negative.
  double t = std::isfinite(unix_seconds) && unix_seconds > 0 ? unix_seconds : 0.0;
  return format_iso_utc(t) + " " + one_line(message) + "\n";
}

void log_line(std::string_view message) {
  auto path = file_in_config(kLogFile);
  if (!path) return;
  (void)platform::append_file(*path, log_line_text(platform::wall_clock_seconds(), message));
}

}  // namespace orv::studio
