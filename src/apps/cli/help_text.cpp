/*
 * Renders the usage line and the help screen straight from the CLI11 command tree, so both follow
 * what command_table.cpp declares. render_help joins the description, the usage line and a table
 * each for commands, arguments and options, leaving out empty ones. parse_cli.cpp uses the same
 * display forms in its error messages, and must restore the required marks first, since they
 * decide between <NAME> and [NAME].
 */
#include "apps/cli/help_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace orv::cli {

// A flag expects no value at all, so its maximum is 0.
bool is_flag(const CLI::Option& option) { return option.get_expected_max() == 0; }

bool takes_many(const CLI::Option& option) { return option.get_allow_extra_args(); }

namespace {


// FOLDER comes out as "<FOLDER>" when required and "[FOLDER]" when not; FILES, which takes many,
// as "[FILES]...".
std::string positional_display(const CLI::Option& option) {
  std::string name = option.get_type_name();
  if (name.empty()) name = option.get_name();
  std::string text = option.get_required() ? "<" + name + ">" : "[" + name + "]";
  if (takes_many(option)) text += "...";
  return text;
}

std::vector<const CLI::Option*> options_of(const CLI::App& app, bool positional) {
  std::vector<const CLI::Option*> result;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() == positional) result.push_back(option);
  }
  // Help and version come last, as in every command's listing.
  std::stable_partition(result.begin(), result.end(), [&](const CLI::Option* option) {
    return option != app.get_help_ptr() && option != app.get_version_ptr();
  });
  return result;
}

std::vector<const CLI::App*> subcommands_of(const CLI::App& app) {
  // With a filter, CLI11 lists the declared subcommands; without one it gives only those that were
  // parsed.
  return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string names_display(const CLI::Option& option) {
  std::string text;
  const auto& shorts = option.get_snames();
  const auto& longs = option.get_lnames();
  // Four blanks stand in for a missing "-x, ", so that the long names line up: "-h, --help" above
  // "    --json".
  text = shorts.empty() ? "    " : fmt::format("-{}, ", shorts.front());
  if (!longs.empty()) text += "--" + longs.front();
  if (!is_flag(option)) text += fmt::format(" <{}>", option.get_type_name());
  return text;
}

std::string option_help(const CLI::Option& option) {
  std::string text = option.get_description();
  if (!option.get_default_str().empty()) {
    if (!text.empty()) text += ' ';
    text += fmt::format("[default: {}]", option.get_default_str());
  }
  return text;
}

void append_section(std::string& out, const char* heading,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  size_t width = 0;
  // The widest left cell sets the column: beside "update-check" with its 12 characters, "prov"
  // gets 8 blanks of padding.
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out += fmt::format("\n{}:\n", heading);
  for (const auto& [left, right] : rows) {
    // A row without help text is written without padding, so the line has no trailing blanks.
    if (right.empty()) {
      out += fmt::format("  {}\n", left);
    } else {
      out += fmt::format("  {:<{}}  {}\n", left, width, right);
    }
  }
}

}  // namespace

std::string option_display(const CLI::Option& option) {
  if (option.get_positional()) return positional_display(option);
  std::string text = "--" + (option.get_lnames().empty() ? option.get_name() : option.get_lnames().front());
  if (!is_flag(option)) text += fmt::format(" <{}>", option.get_type_name());
  return text;
}

std::string render_usage(const CLI::App& app, const std::string& program) {
  std::string text = "Usage: " + program;
  std::vector<std::string> path;
  // Climbs from the command to the root, putting each name in front. The root has no parent and is
  // left out, since `program` already names it.
  for (const CLI::App* a = &app; a->get_parent() != nullptr; a = a->get_parent()) {
    path.insert(path.begin(), a->get_name());
  }
  for (const auto& name : path) text += " " + name;
  if (!options_of(app, false).empty()) text += " [OPTIONS]";
  for (const CLI::Option* option : options_of(app, true)) text += " " + positional_display(*option);
  // Only the root takes a subcommand, so only its line ends this way.
  if (app.get_parent() == nullptr) text += " <COMMAND>";
  return text;
}

std::string render_help(const CLI::App& app, const std::string& program) {
  std::string out;
  if (!app.get_description().empty()) out += app.get_description() + "\n\n";
  out += render_usage(app, program) + "\n";

  std::vector<std::pair<std::string, std::string>> rows;
  for (const CLI::App* sub : subcommands_of(app)) rows.emplace_back(sub->get_name(), sub->get_description());
  append_section(out, "Commands", rows);

  rows.clear();
  for (const CLI::Option* option : options_of(app, true)) {
    rows.emplace_back(positional_display(*option), option_help(*option));
  }
  append_section(out, "Arguments", rows);

  rows.clear();
  for (const CLI::Option* option : options_of(app, false)) {
    rows.emplace_back(names_display(*option), option_help(*option));
  }
  append_section(out, "Options", rows);
  return out;
}

}  // namespace orv::cli
