#pragma once
// The slot catalogue as JSON, for the web interface: per reader its label, id,
// version, kinds, whether it runs in the background, what it takes and its
// slots. Copied from the descriptors; nothing is computed or filtered.
#include <span>

#include "core/json.hpp"
#include "studio/readers/reader.hpp"

namespace orv::studio {

// One object per reader, in the order given; every member always present, a
// slot's `unit` null when it has none.
core::Json catalogue_to_json(std::span<const ReaderInfo* const> readers);

}  // namespace orv::studio
