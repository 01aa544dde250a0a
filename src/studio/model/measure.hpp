#pragma once
// One measured quantity behind a reading slot.
#include <string>

#include "studio/model/basis.hpp"

namespace orv::studio {

struct Measure {
  std::string name;
  double lower = 0;
  double upper = 0;
  std::string unit;
  Basis basis = Basis::Derived;
  bool operator==(const Measure&) const = default;
};

}  // namespace orv::studio
