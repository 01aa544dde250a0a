#pragma once
// One-line texts of values, for tables, provenance labels and projections.
#include <string>

#include "studio/model/value.hpp"

namespace orv::studio {

// x rounded to nine significant digits, halves away from zero. Zero, infinities,
// NaN and numbers whose scale is not representable stay as they are.
double round_significant(double x);

// Whole numbers below 1e15 without decimals, anything else rounded to nine
// significant digits and written positionally ("0.3", "0.00000025", "NaN", "inf").
std::string number_text(double x);

std::string value_display_text(const Value& value);

}  // namespace orv::studio
