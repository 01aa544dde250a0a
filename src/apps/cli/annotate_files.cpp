#include "apps/cli/annotate.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::cli {

namespace {

// What follows `root` in `path`, when root leads path component by component.
core::Error not_inside(const std::string& file, const std::string& workspace) {
  return core::err(file + ": not inside " + workspace);
}

}  // namespace

core::Result<AnnotateTarget> annotate_target(const std::string& file, const std::optional<std::string>& workspace) {
  auto canonical_file = platform::canonical_path(file);
  std::string chosen;
  if (workspace) {
    chosen = *workspace;
  } else if (canonical_file && *canonical_file != "/") {
    chosen = platform::parent_of(*canonical_file);
  } else {
    chosen = ".";
  }
  if (!canonical_file) return not_inside(file, chosen);
  auto canonical_workspace = platform::canonical_path(chosen);
  if (!canonical_workspace) return not_inside(file, chosen);
  auto below = platform::path_below(*canonical_workspace, *canonical_file);
  if (!below) return not_inside(file, chosen);
  // A '\' in a file name here is an ordinary character, not a separator.
  return AnnotateTarget{std::move(chosen), core::decode_utf8_lossy(*below)};
}

int annotate_files(const studio::SharedRegistry& registry, const Annotate& command, std::ostream& out,
                   std::ostream& err) {
  // A workspace that is there but is not a folder refuses the command, as in
  // `prov`; one that is not there at all leaves each file "not inside" it.
  if (command.workspace && platform::stat_path(*command.workspace)) {
    if (auto folder = studio::check_workspace_folder(*command.workspace); !folder) {
      err << core::escape_controls(folder.error()) << '\n';
      return 2;
    }
  }
  int exit_code = 0;
  std::vector<studio::Record> records;
  for (const std::string& file : command.files) {
    auto target = annotate_target(file, command.workspace);
    if (!target) {
      err << core::escape_controls(target.error()) << '\n';
      exit_code = 2;
      continue;
    }
    auto record = studio::assemble_record(registry, target->workspace, target->relative, true);
    if (!record) {
      err << core::escape_controls(file + ": " + record.error()) << '\n';
      exit_code = 2;
      continue;
    }
    records.push_back(std::move(*record));
  }
  // Nothing reaches standard output before every file is done.
  if (command.json)
    print_records_json(records, out);
  else
    print_record_table(records, out);
  return exit_code;
}

}  // namespace orv::cli
