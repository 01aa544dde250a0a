/*
 * Writes one provenance document for a whole folder. It scans the folder, assembles a record for
 * each file through the reader registry and serialises all the records together at the end, so
 * nothing reaches the output if the scan fails.
 */
#include "apps/cli/exports.hpp"
#include "apps/cli/subcommands.hpp"
#include "core/utf8.hpp"
#include "studio/export/prov_trig.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/tools.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::cli {

int write_folder_provenance(const studio::SharedRegistry& registry, const std::string& folder, std::ostream& out,
                            std::ostream& err) {
  auto files = studio::scan_workspace_folder(folder);
  if (!files) {
    err << core::escape_controls(files.error()) << '\n';
    return 2;
  }
  std::vector<studio::Record> records;
  records.reserve(files->size());
  for (const studio::FileEntry& entry : *files) {
    auto record = studio::assemble_record(registry, folder, entry.path, true);
    // A file that yields no record is left out without a message, and the exit code stays 0.
    if (record) records.push_back(std::move(*record));
  }
  out << studio::write_prov_trig(records);
  out.flush();
  return 0;
}

int run_prov(const Prov& command, std::ostream& out, std::ostream& err) {
  const studio::SharedRegistry registry = studio::build_reader_registry(studio::find_tools());
  return write_folder_provenance(registry, command.folder, out, err);
}

}  // namespace orv::cli
