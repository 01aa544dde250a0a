#pragma once
// The edition a build carries: which product it is, where it looks for updates,
// which readers and starter schemas it offers. Chosen when the system is built;
// nothing at run time changes it.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace orv::studio {

struct Edition {
  std::string id;
  std::string name;
  std::string channel;
  std::string app_id;
  std::string publisher;
  std::string update_url;     // empty: the edition names no update source
  std::string download_base;
  std::vector<std::string> readers;   // empty: all readers
  std::vector<std::string> starters;  // empty: all starter schemas
  std::string tagline;

  bool operator==(const Edition&) const = default;
};

// Reads an edition text (TOML, top-level keys only). Errors: the TOML reader's
// message for a syntax error, "unknown field `x`, expected one of `id`, …",
// "missing field `x`", or a value of the wrong type.
core::Result<Edition> load_edition(std::string_view text);

// The edition embedded in this build, parsed on first use and shared read only
// for the life of the process. A text that does not parse stops the program.
const Edition& builtin_edition();

// The embedded edition text, unchanged.
std::string_view builtin_edition_text();

// Writes "the edition baked into this build is valid TOML: {reason}" to standard
// error and ends the process.
[[noreturn]] void stop_on_bad_edition(std::string_view reason);

// All ten members, always written (absent texts as "", absent lists as []).
core::Json edition_to_json(const Edition& edition);

}  // namespace orv::studio
