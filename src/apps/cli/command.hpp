/*
 * Plain value types that carry a parsed command line from parse_cli to the code that runs it. Each
 * subcommand is one alternative of the variant in Cli, and the defaulted comparisons let two
 * parsed lines be compared whole.
 */
#pragma once
// The parsed command line: exactly one subcommand with its values.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "studio/server/studio_startup.hpp"

namespace orv::cli {

struct Serve {
  // Unset when no folder was typed, which differs from an empty string.
  std::optional<std::string> folder;
  uint16_t port = studio::kDefaultStudioPort;
  bool no_open = false;
  bool operator==(const Serve&) const = default;
};

struct Annotate {
  std::vector<std::string> files;  // in the order given, possibly empty
  // Unset, annotate_target picks a workspace for each file on its own.
  std::optional<std::string> workspace;
  bool json = false;
  bool operator==(const Annotate&) const = default;
};

struct Prov {
  std::string folder;
  bool operator==(const Prov&) const = default;
};

struct Catalogue {
  bool linkml = false;
  bool operator==(const Catalogue&) const = default;
};

struct UpdateCheck {
  std::optional<std::string> source;  // valid UTF-8
  bool operator==(const UpdateCheck&) const = default;
};

struct Version {
  bool json = false;
  bool operator==(const Version&) const = default;
};

using CliCommand = std::variant<Serve, Annotate, Prov, Catalogue, UpdateCheck, Version>;

struct Cli {
  CliCommand command;
  bool operator==(const Cli&) const = default;
};

}  // namespace orv::cli
