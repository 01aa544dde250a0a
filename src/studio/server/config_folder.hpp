#pragma once
// The studio's configuration folder and its three files: the folder list
// "folders.json", the running studio "instance.json" and the log "studio.log".
// None of these stops the studio: a file that cannot be read gives its default,
// a failed write leaves things as they were, and nothing is reported.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orv::studio {

struct Folders {
  std::vector<std::string> folders;  // in the order they were added
  std::optional<std::string> last;   // the folder to open by default

  bool operator==(const Folders&) const = default;
};

struct Instance {
  uint16_t port = 0;
  std::string token;
  uint32_t pid = 0;
  std::string version;

  bool operator==(const Instance&) const = default;
};

inline constexpr std::string_view kConfigVariable = "ORV_STUDIO_CONFIG";

// What the choice of the folder reads from the environment.
struct ConfigEnvironment {
  std::optional<std::string> studio_config;    // ORV_STUDIO_CONFIG
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  std::optional<std::string> home;             // HOME, else the user database
};

// The folder for an edition: ORV_STUDIO_CONFIG exactly as set (empty: the
// current folder, "."); otherwise "orvane-studio" ("orvane-studio-{id}" for an
// edition other than "standard") under XDG_CONFIG_HOME when it is absolute,
// else under ~/.config. None when no base can be found; a shared temporary
// folder is never used.
std::optional<std::string> choose_config_dir(const ConfigEnvironment& env, std::string_view edition_id);

// The environment of this process, read afresh.
ConfigEnvironment current_config_environment();

// The folder of the built-in edition, created (0700) with any missing parents
// when missing; an existing folder is left as it is. Creation errors are ignored.
std::optional<std::string> config_dir();

// folders.json: missing, unreadable or rejected gives the empty list.
Folders load_folders_file();
// Atomic replace; errors ignored.
void save_folders_file(const Folders& folders);
// One change to the list as stored, safe against other studios sharing the
// folder: under the flock of folders.json.lock the file is read again (missing
// or unreadable: `current` is changed instead), `change` is applied, and the
// result is written and given. A change that fails writes nothing and gives
// its error. Without a configuration folder, `current` is changed alone.
core::Result<Folders> change_folders_file(const Folders& current,
                                          const std::function<core::Result<void>(Folders&)>& change);

// instance.json, compact, mode 0600, atomic replace; errors ignored.
void write_instance_file(uint16_t port, std::string_view token, uint32_t pid);
std::optional<Instance> read_instance_file();
bool instance_is_this_process(const Instance& instance);
void remove_instance_file();

// Appends "{UTC time} {message}\n" to studio.log; errors ignored. Line breaks
// inside the message are written as \n and \r so that a message stays one line.
void log_line(std::string_view message);


// The file texts and their readers, apart from the files.
std::string folders_file_text(const Folders& folders);
std::optional<Folders> parse_folders_text(std::string_view text);
std::string instance_file_text(const Instance& instance);
std::optional<Instance> parse_instance_text(std::string_view text);
// The log line for a message at a time (Unix seconds; before 1970 counts as 0).
std::string log_line_text(double unix_seconds, std::string_view message);

}  // namespace orv::studio
