/*
 * Lays the values of a record's runs over schema slots and turns the result into JSON. For each
 * class, project_record() has project_slot() make one row per slot and counts the filled rows as
 * it goes. The rows copy their texts, so they do not depend on the runs or schemas afterwards.
 * projection_to_json() works from those projections alone.
 */
#include "studio/schemas/projection.hpp"

#include "studio/model/display.hpp"

namespace orv::studio {
namespace {

ProjectionRow project_slot(std::span<const Run> runs, const SchemaSlot& slot) {
  ProjectionRow row;
  row.slot = slot.name;
  row.description = slot.description;
  row.required = slot.required;
  row.maps_to = slot.maps_to;
  // An unmapped slot is looked up under its own schema name, so a value stored under exactly that
  // name still fills its row.
  const std::string& key = slot.maps_to ? *slot.maps_to : slot.name;

  std::vector<const SlotValue*> matches;
  for (const Run& run : runs)
    for (const SlotValue& value : run.values)
      if (value.slot == key) matches.push_back(&value);

  // One filled value decides the state. With one filled and one empty match the row is "filled"
  // and the empty one's reason is left out, but its reader is still listed below.
  bool any_filled = false;
  for (const SlotValue* m : matches) any_filled = any_filled || m->state == SlotState::Filled;
  if (any_filled) {
    row.state = "filled";
    for (const SlotValue* m : matches)
      if (m->state == SlotState::Filled && m->value) row.values.push_back(value_display_text(*m->value));
  } else if (!matches.empty()) {
    row.state = "empty";
    for (const SlotValue* m : matches)
      if (m->reason) row.reasons.push_back(*m->reason);
  } else {
    row.state = "unfilled";
    row.reasons.emplace_back(slot.maps_to ? kUnfilledNoReader : kUnfilledNoMapping);
  }
  // Only neighbours are compared, in the order of the runs: readers a, a, b, a give a, b, a.
  for (const SlotValue* m : matches)
    if (row.readers.empty() || row.readers.back() != m->reader) row.readers.push_back(m->reader);
  return row;
}

core::Json optional_text(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

}  // namespace

std::vector<Projection> project_record(std::span<const Run> runs, const std::vector<Schema>& schemas) {
  std::vector<Projection> out;
  for (const Schema& schema : schemas) {
    for (const SchemaClass& klass : schema.classes) {
      Projection p;
      p.schema = schema.name.empty() ? schema.file : schema.name;
      p.file = schema.file;
      p.klass = klass.name;
      p.description = klass.description;
      for (const SchemaSlot& slot : klass.slots) {
        p.rows.push_back(project_slot(runs, slot));
        // Tested right after the push, while back() is still this slot's row; `filled` can
        // therefore not exceed `total`.
        if (p.rows.back().state == "filled") ++p.filled;
      }
      p.total = p.rows.size();
      out.push_back(std::move(p));
    }
  }
  return out;
}

core::Json projection_to_json(const std::vector<Projection>& projections) {
  core::Json out = core::Json::array();
  for (const Projection& p : projections) {
    core::Json rows = core::Json::array();
    for (const ProjectionRow& row : p.rows) {
      core::Json r = core::Json::object();
      r["slot"] = row.slot;
      r["description"] = row.description;
      r["required"] = row.required;
      r["maps_to"] = optional_text(row.maps_to);
      r["state"] = row.state;
      r["values"] = row.values;
      r["reasons"] = row.reasons;
      r["readers"] = row.readers;
      rows.push_back(std::move(r));
    }
    core::Json entry = core::Json::object();
    entry["schema"] = p.schema;
    entry["file"] = p.file;
    entry["class"] = p.klass;
    entry["description"] = p.description;
    entry["rows"] = std::move(rows);
    entry["filled"] = p.filled;
    entry["total"] = p.total;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace orv::studio
