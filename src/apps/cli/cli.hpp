#pragma once
// The entry of orvane-studio-cli: parse the command line into one subcommand,
// run it and give its exit code.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/cli/command.hpp"

namespace orv::cli {

// Help, version and usage errors are answered here: `cli` is then empty and
// `exit_code` is 0 (help, version) or 2 (usage error).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_code = 0;
};

// args[0] is the program as typed; the usage line names its file part.
ParseOutcome parse_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Parses and runs the subcommand; gives the exit code.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_cli(int argc, char** argv, std::ostream& out, std::ostream& err);

// The whole program: process set-up, streams on the standard descriptors (a
// failed write ends the program with 101), run_cli.
int cli_main(int argc, char** argv);

}  // namespace orv::cli
