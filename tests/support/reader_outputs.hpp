#pragma once
// Small builders and look-ups for tests of readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "studio/readers/reader.hpp"
#include "studio/structure/structure.hpp"

namespace orv::testing {

// A field cited by one range in part 1.
inline studio::StructureField field(std::string name, double value, std::optional<std::string> text, uint64_t at,
                                    uint64_t len) {
  return studio::StructureField{std::move(name), value, std::move(text), {{at, at + len}}, 1u};
}

// The first value of the slot, or null.
inline const studio::SlotValue* slot(const studio::ReaderOutput& out, std::string_view id) {
  for (const auto& v : out.values)
    if (v.slot == id) return &v;
  return nullptr;
}

}  // namespace orv::testing
