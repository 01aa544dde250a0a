#pragma once
// One slot of a run, filled with a value or empty with a reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/basis.hpp"
#include "studio/model/measure.hpp"
#include "studio/model/source.hpp"
#include "studio/model/value.hpp"

namespace orv::studio {

enum class SlotState : uint8_t { Filled = 0, Empty = 1 };

// "filled" or "empty".
std::string_view slot_state_name(SlotState state);
std::optional<SlotState> slot_state_from_name(std::string_view name);

struct SlotValue {
  std::string slot;    // slot id, such as "file.size"
  std::string reader;  // the reader whose run holds the value
  SlotState state = SlotState::Empty;
  std::optional<Value> value;  // present exactly when filled
  Basis basis = Basis::Derived;
  uint32_t depth = 0;  // steps of derivation below the raw bytes
  std::optional<std::string> reason;  // why an empty slot is empty
  std::optional<std::string> detail;
  std::vector<Measure> measures;
  std::vector<Source> sources;
  bool operator==(const SlotValue&) const = default;
};

// Empty, basis Derived, depth 0, with the reason.
SlotValue empty_slot_value(std::string_view slot, std::string_view reader, std::string_view reason);
// Filled with the value, the basis and the depth; no reason, detail, measures or sources.
SlotValue filled_slot_value(std::string_view slot, std::string_view reader, Value value, Basis basis,
                            uint32_t depth);

}  // namespace orv::studio
