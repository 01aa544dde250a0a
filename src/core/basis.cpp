/*
 * Translates each Basis to its lower-case name and back, and stores that name in JSON objects of
 * either kind.
 */
#include "core/basis.hpp"

namespace orv::core {

std::string_view basis_name(Basis basis) {
  switch (basis) {
    case Basis::Stated: return "stated";
    case Basis::Supplied: return "supplied";
    case Basis::Derived: return "derived";
  }
  // Reached only by a value outside the three enumerators, such as one cast from an integer.
  return "derived";
}

std::optional<Basis> basis_from_name(std::string_view name) {
  if (name == "stated") return Basis::Stated;
  if (name == "supplied") return Basis::Supplied;
  if (name == "derived") return Basis::Derived;
  // Matching is exact, so "Stated" gives nothing.
  return std::nullopt;
}

void write_basis(Json& object, Basis basis) { object["basis"] = std::string(basis_name(basis)); }

void write_basis(OrderedJson& object, Basis basis) { object["basis"] = std::string(basis_name(basis)); }

}  // namespace orv::core
