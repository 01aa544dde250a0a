/*
 * Prints finished records to the stream the caller gives, as a table or as one JSON array. The
 * table goes record by record: a line on the file, a line for each reader run, then a line for
 * each slot value, with text from files, readers and people escaped first. The JSON path leaves
 * the layout to the templates of record_json.hpp and uses OrderedJson, so members keep the order
 * they were added in.
 */
#include <fmt/format.h>

#include <variant>

#include "apps/cli/annotate.hpp"
#include "core/utf8.hpp"
#include "studio/model/display.hpp"
#include "studio/workspace/record_json.hpp"

namespace orv::cli {

namespace {

// Names, values and messages come from files and people: a terminal must see
// their control characters, never obey them.
std::string shown(std::string_view text) { return core::escape_controls(text); }

// An empty slot prints its reason in place of value, basis and depth; without a reason nothing
// follows the dash.
void print_slot_line(const studio::SlotValue& value, std::ostream& out) {
  if (value.state == studio::SlotState::Empty) {
    out << fmt::format("    {:<28} \u2014 {}\n", shown(value.slot), shown(value.reason.value_or("")));
    return;
  }
  std::string bytes;
  // Only the first byte range is shown, even when the value has several; sources of other kinds
  // are passed over.
  for (const auto& source : value.sources) {
    if (const auto* range = std::get_if<studio::BytesSource>(&source)) {
      bytes = fmt::format("  @{}..{}", range->start, range->end);
      break;
    }
  }
  out << fmt::format("    {:<28} {}  [{}, depth {}]{}\n", shown(value.slot),
                     value.value ? shown(studio::value_display_text(*value.value)) : std::string(),
                     basis_debug_name(value.basis), value.depth, bytes);
}

}  // namespace

std::string_view basis_debug_name(studio::Basis basis) {
  switch (basis) {
    case studio::Basis::Stated: return "Stated";
    case studio::Basis::Supplied: return "Supplied";
    case studio::Basis::Derived: return "Derived";
  }
  // Reached only by a value outside the enumerators.
  return "Derived";
}

std::string_view run_state_debug_name(studio::RunStatus status) { return studio::run_status_label(status); }

void print_record_table(const std::vector<studio::Record>& records, std::ostream& out) {
  for (const auto& record : records) {
    out << fmt::format("{}  {} \u00b7 {} \u00b7 {} bytes \u00b7 sha256 {}\n", shown(record.file.path),
                       studio::file_kind_name(record.file.kind), shown(record.file.format), record.file.size,
                       record.sha256.substr(0, 16));
    for (const auto& run : record.runs) {
      out << fmt::format("  {} {}  {}{}\n", shown(run.reader), shown(run.version), run_state_debug_name(run.status),
                         run.message ? " \u2014 " + shown(*run.message) : std::string());
      for (const auto& value : run.values) print_slot_line(value, out);
    }
    out << '\n';
  }
}

void print_records_json(const std::vector<studio::Record>& records, std::ostream& out) {
  core::OrderedJson array = core::OrderedJson::array();
  for (const auto& record : records) array.push_back(studio::record_json<core::OrderedJson>(record));
  out << core::write_json_pretty(array) << '\n';
}

core::OrderedJson serialize_slot_record(const studio::SlotValue& value) {
  return studio::slot_value_json<core::OrderedJson>(value);
}

}  // namespace orv::cli
