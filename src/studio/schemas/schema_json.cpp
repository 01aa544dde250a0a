/*
 * Turns loaded schemas into a JSON array, one nested object per schema, class and slot, keeping
 * the order of the vectors. schemas_to_json() asks class_to_json() for each class, which in turn
 * asks slot_to_json() for each slot.
 */
#include "studio/schemas/schema.hpp"

namespace orv::studio {
namespace {

// An absent text becomes null, so the key is still present and differs from an empty string.
core::Json optional_text(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

core::Json slot_to_json(const SchemaSlot& slot) {
  core::Json out = core::Json::object();
  out["name"] = slot.name;
  out["description"] = slot.description;
  out["range"] = slot.range;
  out["required"] = slot.required;
  // read_schema_slot() sets these two together, so a slot without a catalogue counterpart has null
  // for both.
  out["maps_to"] = optional_text(slot.maps_to);
  out["mapped_by"] = optional_text(slot.mapped_by);
  return out;
}

core::Json class_to_json(const SchemaClass& klass) {
  core::Json slots = core::Json::array();
  for (const SchemaSlot& slot : klass.slots) slots.push_back(slot_to_json(slot));
  core::Json out = core::Json::object();
  out["name"] = klass.name;
  out["description"] = klass.description;
  out["slots"] = std::move(slots);
  return out;
}

}  // namespace

core::Json schemas_to_json(const std::vector<Schema>& schemas) {
  core::Json out = core::Json::array();
  for (const Schema& schema : schemas) {
    core::Json classes = core::Json::array();
    for (const SchemaClass& klass : schema.classes) classes.push_back(class_to_json(klass));
    core::Json entry = core::Json::object();
    entry["file"] = schema.file;
    entry["id"] = schema.id;
    entry["name"] = schema.name;
    entry["description"] = schema.description;
    entry["classes"] = std::move(classes);
    entry["problems"] = schema.problems;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace orv::studio
