#pragma once
// The run of the pseudo reader "user": the values a person supplied for one
// file, each typed by its slot's range in the slot catalogue.
#include <span>
#include <vector>

#include "studio/model/run.hpp"
#include "studio/readers/reader.hpp"
#include "studio/model/supplied.hpp"

namespace orv::studio {

// "number": the trimmed text as a float (inf and nan accepted); "datetime": a
// time value; "point": a point value; anything else, an unknown slot, or a
// text the range refuses: the text unchanged.
Value supplied_value_of(const Supplied& entry, std::span<const SlotSpec* const> catalogue);

// Filled, basis supplied, depth 0, the note as detail, and one external source
// "entered by {who} at {time}" with the IRI "urn:x-orv-studio:supplied:{digest}:{ms}".
SlotValue supplied_slot_value(const Supplied& entry, std::span<const SlotSpec* const> catalogue);

// Reader "user", version "1", done, one value per entry in the given order.
Run user_run(std::span<const Supplied> entries, std::span<const SlotSpec* const> catalogue);

}  // namespace orv::studio
