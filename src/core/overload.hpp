#pragma once

namespace orv::core {

// A visitor made of lambdas, for std::visit over the record's variants.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14).
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace orv::core
