#include <fmt/format.h>

#include "apps/cli/subcommands.hpp"
#include "core/utf8.hpp"
#include "platform/browser.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/server/quit_signals.hpp"
#include "studio/server/studio_startup.hpp"

namespace orv::cli {

int run_serve(const Serve& command, std::ostream& out, std::ostream& err) {
  // Before any thread of the studio starts, so that all of them leave the signals to one.
  studio::end_studio_on_signals();
  auto studio = studio::serve_start(command.port, command.folder);
  if (!studio) {
    err << fmt::format("could not start: {}\n", core::escape_controls(studio.error()));
    return 2;
  }
  const studio::Edition& edition = studio::builtin_edition();
  out << fmt::format("{} {} ({})\n", edition.name, studio::program_version, edition.id);
  // Whoever reads our output gets the address before anything else happens.
  out << (*studio)->url() << '\n';
  out.flush();
  if (!command.no_open) platform::open_url_in_browser((*studio)->url());
  (*studio)->wait();
  return 0;
}

}  // namespace orv::cli
