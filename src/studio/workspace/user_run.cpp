/*
 * Turns the entries a person supplied into one finished run that looks like any reader's output.
 * Each entry is typed through the slot catalogue, wrapped as a filled value with its note and an
 * external source, and collected in order. Nothing here fails: a text that does not fit its slot
 * is kept as text.
 */
#include "studio/workspace/user_run.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "studio/model/iso_datetime.hpp"
#include "studio/model/place_text.hpp"
#include "studio/readers/user_info.hpp"
#include "studio/workspace/slot_catalogue.hpp"

namespace orv::studio {

Value supplied_value_of(const Supplied& entry, std::span<const SlotSpec* const> catalogue) {
  const SlotSpec* slot_def = find_catalogue_slot(catalogue, entry.slot);
  if (slot_def == nullptr) return text_value(entry.value);
  if (slot_def->range == "number") {
    // A refused parse falls through to the last return, so the entry survives untrimmed, as it was
    // typed.
    if (auto x = core::parse_decimal(core::trim_white_space(entry.value))) return number_value(*x);
  } else if (slot_def->range == "datetime") {
    if (auto t = parse_iso_datetime(entry.value)) return time_value(*t);
  } else if (slot_def->range == "point") {
    if (auto p = parse_point(entry.value)) return PointValue{p->first, p->second};
  }
  return text_value(entry.value);
}

SlotValue supplied_slot_value(const Supplied& entry, std::span<const SlotSpec* const> catalogue) {
  SlotValue value = filled_slot_value(entry.slot, kUserReaderId, supplied_value_of(entry, catalogue),
                                      Basis::Supplied, 0);
  value.detail = entry.note;
  // An entry without a name reads "entered by a person at ..."; the digest and the time come from
  // the entry itself.
  value.sources.push_back(ExternalSource{
      fmt::format("entered by {} at {}", entry.who.value_or("a person"), format_iso_utc(entry.at)),
      fmt::format("urn:x-orv-studio:supplied:{}:{}", entry.sha256, supplied_at_ms(entry.at))});
  return value;
}

Run user_run(std::span<const Supplied> entries, std::span<const SlotSpec* const> catalogue) {
  const ReaderInfo& info = user_reader_info();
  Run run;
  run.reader = info.id;
  run.version = info.version;
  run.status = RunStatus::Done;
  run.values.reserve(entries.size());
  for (const Supplied& entry : entries) run.values.push_back(supplied_slot_value(entry, catalogue));
  return run;
}

}  // namespace orv::studio
