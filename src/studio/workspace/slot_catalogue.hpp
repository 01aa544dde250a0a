#pragma once
// The flat slot catalogue: every slot of the configured readers in registry
// order, then those of the pseudo reader "user". It types supplied values and
// maps schema slots to slot ids.
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "studio/readers/reader.hpp"

namespace orv::studio {

struct ReaderRegistry;

// References into the readers' static infos; a slot id that two readers
// declare is listed twice, in reader order.
std::vector<const SlotSpec*> slot_catalogue(std::span<const std::shared_ptr<const Reader>> readers);
std::vector<const SlotSpec*> slot_catalogue(const ReaderRegistry& registry);

// The first entry with that id, or null.
const SlotSpec* find_catalogue_slot(std::span<const SlotSpec* const> catalogue, std::string_view id);

}  // namespace orv::studio
