#pragma once
// How directly a file states a value: Stated < Supplied < Derived. Lives in core
// because the imprint findings carry it too, below the studio.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace orv::core {

enum class Basis : uint8_t { Stated = 0, Supplied = 1, Derived = 2 };

// "stated", "supplied" or "derived".
std::string_view basis_name(Basis basis);
std::optional<Basis> basis_from_name(std::string_view name);

// Sets the member "basis" of `object` to the basis name, replacing one already there.
void write_basis(Json& object, Basis basis);
void write_basis(OrderedJson& object, Basis basis);

}  // namespace orv::core
