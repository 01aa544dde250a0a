/*
 * Turns the process arguments into one subcommand call and its exit code. cli_main wraps
 * descriptors 1 and 2 in streams and passes argv on; run_cli copies it into strings, parses them
 * and visits the parsed command to call the matching handler. A std::exception that escapes on the
 * way is reported in cli_main, which still flushes both streams.
 */
#include <exception>
#include <ostream>

#include "apps/cli/cli.hpp"
#include "apps/cli/fd_stream.hpp"
#include "apps/cli/subcommands.hpp"
#include "core/utf8.hpp"
#include "platform/exit_cleanup.hpp"
#include "studio/edition/edition.hpp"

namespace orv::cli {

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParseOutcome parsed = parse_cli(args, out, err);
  // Without a command the parser has already settled the outcome, so neither the edition nor a
  // handler is touched.
  if (!parsed.cli) return parsed.exit_code;
  // Every command reads the edition before its own work, on this thread.
  studio::builtin_edition();
  return std::visit(
      [&](const auto& command) -> int {
        using T = std::decay_t<decltype(command)>;
        // run_serve sets up its own signal handling, so the clean-up for the other commands must
        // not be installed first.
        if constexpr (std::is_same_v<T, Serve>) {
          return run_serve(command, out, err);
        } else {
          // Outside programs lead groups of their own, which a Ctrl-C at the
          // terminal no longer reaches: they are ended here before we go.
          platform::end_leftovers_on_quit_signals();
        }
        // Each command type needs a line here: one without would run off the end of the lambda
        // without returning a value.
        if constexpr (std::is_same_v<T, Annotate>) return run_annotate(command, out, err);
        if constexpr (std::is_same_v<T, Prov>) return run_prov(command, out, err);
        if constexpr (std::is_same_v<T, Catalogue>) return run_catalogue(command, out, err);
        if constexpr (std::is_same_v<T, UpdateCheck>) return run_update_check(command, out, err);
        if constexpr (std::is_same_v<T, Version>) return run_version(command, out, err);
      },
      parsed.cli->command);
}

int run_cli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return run_cli(args, out, err);
}

int cli_main(int argc, char** argv) {
  prepare_process();
  FdLineBuffer out_buffer(1, "standard output");
  FdLineBuffer err_buffer(2, "standard error");
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  int code;
  try {
    code = run_cli(argc, argv, out, err);
  } catch (const std::exception& e) {
    out.flush();
    err << "orvane-studio-cli: stopped on an internal failure: " << core::escape_controls(e.what()) << "\n";
    code = internal_failure_exit_code;
  }
  out.flush();
  err.flush();
  return code;
}

}  // namespace orv::cli
