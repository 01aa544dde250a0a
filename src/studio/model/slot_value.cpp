/*
 * Builds slot values in their two shapes and names their states. The two builders keep the rule
 * that a value is present exactly when the slot is filled; callers add detail, measures and
 * sources afterwards.
 */
#include "studio/model/slot_value.hpp"

namespace orv::studio {

std::string_view slot_state_name(SlotState state) { return state == SlotState::Filled ? "filled" : "empty"; }

std::optional<SlotState> slot_state_from_name(std::string_view name) {
  if (name == "filled") return SlotState::Filled;
  if (name == "empty") return SlotState::Empty;
  return std::nullopt;
}

SlotValue empty_slot_value(std::string_view slot, std::string_view reader, std::string_view reason) {
  SlotValue v;
  v.slot = std::string(slot);
  v.reader = std::string(reader);
  v.state = SlotState::Empty;
  v.basis = Basis::Derived;
  v.depth = 0;
  v.reason = std::string(reason);
  return v;
}

SlotValue filled_slot_value(std::string_view slot, std::string_view reader, Value value, Basis basis,
                            uint32_t depth) {
  SlotValue v;
  v.slot = std::string(slot);
  v.reader = std::string(reader);
  v.state = SlotState::Filled;
  // The parameter is the function's own copy, so moving it spares a second copy of a long text or
  // list.
  v.value = std::move(value);
  v.basis = basis;
  v.depth = depth;
  return v;
}

}  // namespace orv::studio
