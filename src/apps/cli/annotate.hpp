#pragma once
// `annotate`: the record of each named file, every reader run to its end,
// printed as a table or as JSON once every file is done.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/command.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/workspace/record.hpp"

namespace orv::cli {

// Where one file argument is assembled: the workspace as chosen (what messages
// show and assemble_record gets) and the file's path relative to it.
struct AnnotateTarget {
  std::string workspace;
  std::string relative;
};

// The workspace is `--workspace` as typed, else the folder holding the file's
// canonical path, else ".". The file must lie inside the canonical workspace,
// component by component; otherwise the error is "{file}: not inside {workspace}".
core::Result<AnnotateTarget> annotate_target(const std::string& file, const std::optional<std::string>& workspace);

// The whole subcommand on a given registry; the exit code, 0 or 2.
int annotate_files(const studio::SharedRegistry& registry, const Annotate& command, std::ostream& out,
                   std::ostream& err);

// "Stated", "Supplied" or "Derived", as the table prints a basis.
std::string_view basis_debug_name(studio::Basis basis);
// "Done", "Running", "Unavailable" or "Waiting".
std::string_view run_state_debug_name(studio::RunStatus status);

void print_record_table(const std::vector<studio::Record>& records, std::ostream& out);
void print_records_json(const std::vector<studio::Record>& records, std::ostream& out);

// One slot value with its members in declaration order.
core::OrderedJson serialize_slot_record(const studio::SlotValue& value);

}  // namespace orv::cli
