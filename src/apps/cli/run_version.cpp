/*
 * Reports the program version and the built-in edition, as one line of JSON or as text that also
 * lists the outside tools. The JSON branch returns before find_tools is called, so it neither
 * searches for the tools nor mentions them.
 */
#include <fmt/format.h>

#include "apps/cli/subcommands.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/readers/tools.hpp"

namespace orv::cli {

namespace {

// An absent tool is an ordinary result here: it prints as "not found" and leaves the exit code at
// 0.
std::string tool_text(const std::optional<studio::FoundTool>& tool) {
  // A path found on PATH may hold any byte.
  return tool ? core::escape_controls(tool->path) : std::string("not found");
}

}  // namespace

int run_version(const Version& command, std::ostream& out, std::ostream& err) {
  const studio::Edition& edition = studio::builtin_edition();
  if (command.json) {
    // The release script reads this: compact, members in alphabetical order.
    core::Json document = core::Json::object();
    document["edition"] = studio::edition_to_json(edition);
    document["version"] = std::string(studio::program_version);
    out << core::write_json(document) << '\n';
    return 0;
  }
  const studio::Tools tools = studio::find_tools();
  out << fmt::format("{} {}\n", edition.name, studio::program_version);
  out << fmt::format("edition  {} ({} channel)\n", edition.id, edition.channel);
  // An empty address would leave the line blank after its label, so a placeholder is printed.
  out << fmt::format("updates  {}\n",
                     edition.update_url.empty() ? std::string("(none named)") : edition.update_url);
  out << fmt::format("pelk     {}\n", tool_text(tools.pelk));
  out << fmt::format("ffmpeg   {}\n", tool_text(tools.ffmpeg));
  return 0;
}

}  // namespace orv::cli
