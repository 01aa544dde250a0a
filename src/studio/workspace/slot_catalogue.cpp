#include "studio/workspace/slot_catalogue.hpp"

#include "studio/readers/registry.hpp"

namespace orv::studio {

std::vector<const SlotSpec*> slot_catalogue(std::span<const std::shared_ptr<const Reader>> readers) {
  std::vector<const SlotSpec*> catalogue;
  for (const ReaderInfo* info : reader_infos(readers))
    for (const SlotSpec& spec : info->slots) catalogue.push_back(&spec);
  return catalogue;
}

std::vector<const SlotSpec*> slot_catalogue(const ReaderRegistry& registry) {
  return slot_catalogue(registry.readers);
}

const SlotSpec* find_catalogue_slot(std::span<const SlotSpec* const> catalogue, std::string_view id) {
  for (const SlotSpec* spec : catalogue)
    if (spec->id == id) return spec;
  return nullptr;
}

}  // namespace orv::studio
