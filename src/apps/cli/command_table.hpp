#pragma once
// The command table of orvane-studio-cli, as handed to the argument parser.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace orv::cli {

inline constexpr const char* cli_program_name = "orvane-studio-cli";

// The top-level command with its six subcommands and `help`.
std::unique_ptr<CLI::App> cli_root_command();
// Adds serve, annotate, prov, catalogue, update-check and version, in this order.
void cli_subcommands(CLI::App& root);
// "7850": the default of --port as the parser sees it.
const std::string& default_port_text();

}  // namespace orv::cli
