/*
 * Builds the CLI11 command tree that both the parser and the help screens read. Small helpers give
 * options a lenient set-up, cli_subcommands hangs the subcommands on a root, and cli_root_command
 * adds the root's own flags and `help`. The names matter beyond parsing: parse_cli.cpp looks
 * options up by them, and help_text.cpp prints the type names, descriptions and defaults.
 */
#include "apps/cli/command_table.hpp"

#include <fmt/format.h>

#include "studio/edition/version.hpp"
#include "studio/server/studio_startup.hpp"

namespace orv::cli {

namespace {

// Options are checked once parsing is done (given twice, --port's range, text
// that must be UTF-8), so that every usage error has one form; the parser only
// collects. Extras are collected too and refused afterwards for the same reason.
CLI::App* subcommand(CLI::App& root, const char* name, const char* about) {
  CLI::App* sub = root.add_subcommand(name, about);
  sub->allow_extras(true);
  return sub;
}

CLI::Option* flag(CLI::App& app, const char* name, const char* help) {
  CLI::Option* opt = app.add_flag(std::string(name))->description(help);
  // TakeAll keeps every use, so count() can tell check_parsed that a flag came twice.
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return opt;
}

CLI::Option* value_option(CLI::App& app, const char* name, const char* value_name,
                          const char* help) {
  CLI::Option* opt = app.add_option(name)->description(help);
  // One value per use; with TakeAll a second use adds to the results instead of failing in the
  // parser.
  opt->type_name(value_name)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return opt;
}

CLI::Option* positional(CLI::App& app, const char* value_name) {
  // The value name serves twice: as the name by which value_of and values_of find the option, and
  // as the type name that help prints.
  return app.add_option(value_name)->type_name(value_name)->expected(1);
}

}  // namespace

const std::string& default_port_text() {
  static const std::string text = std::to_string(studio::kDefaultStudioPort);
  return text;
}

void cli_subcommands(CLI::App& root) {
  CLI::App* serve = subcommand(root, "serve", "Start the studio on a folder and print its address");
  positional(*serve, "FOLDER");
  // The default string only feeds the help text; when --port isn't typed its count stays 0 and
  // serve_of fills in the port.
  value_option(*serve, "--port", "PORT", "")->default_str(default_port_text());
  flag(*serve, "--no-open", "Print the address instead of opening a browser");

  CLI::App* annotate =
      subcommand(root, "annotate", "Print the record of files (every reader runs to the end)");
  // Zero files are accepted, so `annotate` alone parses. Allowing extra arguments is also what
  // takes_many tests.
  positional(*annotate, "FILES")
      ->expected(0, CLI::detail::expected_max_vector_size)
      ->allow_extra_args(true);
  value_option(*annotate, "--workspace", "WORKSPACE",
               "The workspace the files are in (supplied values and catalogues are read there); "
               "by default each file's own folder");
  flag(*annotate, "--json", "JSON (the API's record) instead of a table");

  CLI::App* prov =
      subcommand(root, "prov", "Write the provenance graph (TriG) of every file in a folder");
  // parse_cli lifts this required mark while parsing and puts it back before check_parsed runs.
  positional(*prov, "FOLDER")->required();

  CLI::App* catalogue = subcommand(
      root, "catalogue", "Print every reader and slot, or the LinkML schema of the slots");
  flag(*catalogue, "--linkml", "");

  CLI::App* update_check = subcommand(
      root, "update-check",
      "Compare this build with the release manifest of its edition (or the one given)");
  positional(*update_check, "SOURCE");

  CLI::App* version = subcommand(root, "version", "Print the version, the edition and the tools found");
  flag(*version, "--json",
       "The version and the whole edition as JSON (the release script reads this)");
}

std::unique_ptr<CLI::App> cli_root_command() {
  auto root = std::make_unique<CLI::App>("Any file as a record whose slots link down to the bytes",
                                         cli_program_name);
  root->set_help_flag("-h,--help", "Print help");
  root->set_version_flag("-V,--version",
                         fmt::format("{} {}", cli_program_name, studio::program_version),
                         "Print version");
  root->allow_extras(true);
  // At most one subcommand: once one is given, later words are its values.
  root->require_subcommand(0, 1);
  cli_subcommands(*root);
  CLI::App* help = subcommand(*root, "help", "Print this message or the help of the given subcommand(s)");
  // Called without a name, this removes the help flag that `help` would inherit from the root.
  help->set_help_flag();
  help->add_option("COMMAND")
      ->type_name("COMMAND")
      ->expected(0, CLI::detail::expected_max_vector_size)
      ->allow_extra_args(true);
  return root;
}

}  // namespace orv::cli
