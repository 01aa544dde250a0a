#pragma once
// Help and usage screens of the command table.
#include <CLI/CLI.hpp>
#include <string>

namespace orv::cli {

// The command's help: about text, usage line, subcommands (top level),
// positional arguments and options with their help texts and defaults.
std::string render_help(const CLI::App& app, const std::string& program);
// "Usage: {program} [subcommand] …" naming the program as typed.
std::string render_usage(const CLI::App& app, const std::string& program);
bool is_flag(const CLI::Option& option);
// A positional that collects every remaining value.
bool takes_many(const CLI::Option& option);
// How an option is shown in messages: "--port <PORT>", "--json", "<FOLDER>".
std::string option_display(const CLI::Option& option);

}  // namespace orv::cli
