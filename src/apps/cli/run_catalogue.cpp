/*
 * Lists what the registered readers can extract, either as indented plain text or, when the
 * command asks for linkml, as one LinkML document. Both forms are written from the same list of
 * reader descriptions, so they cover the same readers, and the exit code is 0 either way.
 */
#include <fmt/format.h>

#include "apps/cli/exports.hpp"
#include "apps/cli/subcommands.hpp"
#include "core/utf8.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/export/catalogue_linkml.hpp"
#include "studio/readers/registry.hpp"

namespace orv::cli {

void print_catalogue_listing(std::span<const studio::ReaderInfo* const> readers, std::ostream& out) {
  for (const studio::ReaderInfo* info : readers) {
    if (!info) continue;
    out << fmt::format("{} {} \u2014 {}{}\n", core::escape_controls(info->id), core::escape_controls(info->version),
                       core::escape_controls(info->label), info->slow ? " (background)" : "");
    // The id is padded to 28 columns and the range to 9, counted after escaping. A longer id is
    // not cut; it only pushes the rest of its line to the right.
    for (const studio::SlotSpec& slot : info->slots)
      out << fmt::format("    {:<28} {:<9} {}\n", core::escape_controls(slot.id), core::escape_controls(slot.range),
                         core::escape_controls(slot.label));
  }
}

int run_catalogue(const Catalogue& command, std::ostream& out, std::ostream&) {
  // Only the readers' static descriptions are needed: no outside tool is looked for.
  const auto registry = studio::build_reader_registry(studio::Tools{});
  const auto infos = studio::reader_infos(*registry);
  if (command.linkml)
    out << studio::write_slot_catalogue_linkml(infos, studio::program_version, studio::builtin_edition().id);
  else
    print_catalogue_listing(infos, out);
  out.flush();
  return 0;
}

}  // namespace orv::cli
