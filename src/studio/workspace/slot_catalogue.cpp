/*
 * Flattens the slots of the given readers into one list of pointers, which the lookup scans from
 * the front for an id. Only pointers are copied, so a catalogue is usable only while the readers'
 * infos live.
 */
#include "studio/workspace/slot_catalogue.hpp"

#include "studio/readers/registry.hpp"

namespace orv::studio {

std::vector<const SlotSpec*> slot_catalogue(std::span<const std::shared_ptr<const Reader>> readers) {
  std::vector<const SlotSpec*> catalogue;
  for (const ReaderInfo* info : reader_infos(readers))
    for (const SlotSpec& slot_def : info->slots) catalogue.push_back(&slot_def);
  return catalogue;
}

std::vector<const SlotSpec*> slot_catalogue(const ReaderRegistry& registry) {
  return slot_catalogue(registry.readers);
}

const SlotSpec* find_catalogue_slot(std::span<const SlotSpec* const> catalogue, std::string_view id) {
  for (const SlotSpec* slot_def : catalogue)
    if (slot_def->id == id) return slot_def;
  return nullptr;
}

}  // namespace orv::studio
