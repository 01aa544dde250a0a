/*
 * Builds the catalogue from the inside out: slot objects go into a reader object, and reader
 * objects into one array. The descriptors are only read, and their order is kept for readers,
 * kinds, takes and slots.
 */
#include "studio/export/catalogue_json.hpp"

#include "studio/model/file_entry.hpp"

namespace orv::studio {

namespace {

core::Json slot_json(const SlotSpec& slot) {
  core::Json out = core::Json::object();
  out["description"] = slot.description;
  out["id"] = slot.id;
  out["label"] = slot.label;
  out["multivalued"] = slot.multivalued;
  out["range"] = slot.range;
  // Both branches are wrapped because a conditional expression needs one common type for text and
  // null.
  out["unit"] = slot.unit ? core::Json(*slot.unit) : core::Json(nullptr);
  return out;
}

core::Json reader_json(const ReaderInfo& info) {
  core::Json kinds = core::Json::array();
  for (FileKind kind : info.kinds) kinds.push_back(std::string(file_kind_name(kind)));
  core::Json takes = core::Json::array();
  for (const auto& t : info.takes) takes.push_back(t);
  core::Json slots = core::Json::array();
  for (const auto& slot : info.slots) slots.push_back(slot_json(slot));

  core::Json out = core::Json::object();
  out["description"] = info.description;
  out["id"] = info.id;
  out["kinds"] = std::move(kinds);
  out["label"] = info.label;
  out["slots"] = std::move(slots);
  out["slow"] = info.slow;
  out["takes"] = std::move(takes);
  out["version"] = info.version;
  return out;
}

}  // namespace

core::Json catalogue_to_json(std::span<const ReaderInfo* const> readers) {
  core::Json out = core::Json::array();
  // A null pointer is skipped, so the array can be shorter than the span; no readers give an empty
  // array.
  for (const ReaderInfo* info : readers)
    if (info) out.push_back(reader_json(*info));
  return out;
}

}  // namespace orv::studio
