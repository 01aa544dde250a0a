#include "studio/model/display.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/number_text.hpp"
#include "core/overload.hpp"

namespace orv::studio {

namespace {

// 10^k for k >= 0, correctly rounded; infinity when out of range.
double power_of_ten(int64_t k) {
  auto p = core::parse_decimal(fmt::format("1e{}", k), core::DecimalOptions{.allow_special = false});
  return p ? *p : std::numeric_limits<double>::infinity();
}

std::string with_unit(std::string text, const std::optional<std::string>& unit) {
  if (unit && *unit != "1") {
    text.push_back(' ');
    text += *unit;
  }
  return text;
}

}  // namespace

double round_significant(double x) {
  if (!std::isfinite(x) || x == 0) return x;
  double e = std::floor(std::log10(std::fabs(x)));
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  int64_t exponent = static_cast<int64_t>(std::fmin(std::fmax(e, lo), hi));
  // Scale so that nine significant digits lie before the point. Large numbers
  // divide by a power of ten rather than multiply by its inverse, which is not
  // exact and would leave stray digits; a scale that is not finite (subnormals)
  // leaves x as it is.
  if (exponent > 8) {
    double scale = power_of_ten(exponent - 8);
    if (!std::isfinite(scale)) return x;
    double r = std::round(x / scale) * scale;
    return std::isfinite(r) ? r : x;
  }
  double p = power_of_ten(8 - exponent);
  if (!std::isfinite(p)) return x;
  double r = std::round(x * p) / p;
  return std::isfinite(r) ? r : x;
}

std::string number_text(double x) {
  if (std::fabs(x) < 1e15 && std::trunc(x) == x) return core::shortest_positional(x);
  return core::shortest_positional(round_significant(x));
}

std::string value_display_text(const Value& value) {
  return std::visit(
      core::Overload{
          [](const TextValue& v) { return v.text; },
          [](const TimeValue& v) { return v.iso; },
          [](const NumberValue& v) { return with_unit(number_text(v.value), v.unit); },
          [](const BandValue& v) {
            return with_unit("[" + number_text(v.lower) + ", " + number_text(v.upper) + "]", v.unit);
          },
          [](const PointValue& v) {
            return core::fixed_decimals(v.lat, 6) + ", " + core::fixed_decimals(v.lon, 6);
          },
          [](const BboxValue& v) {
            return "S " + core::fixed_decimals(v.south, 5) + " W " + core::fixed_decimals(v.west, 5) + " N " +
                   core::fixed_decimals(v.north, 5) + " E " + core::fixed_decimals(v.east, 5);
          },
          [](const ListValue& v) {
            std::string out;
            for (size_t i = 0; i < v.items.size(); ++i) {
              if (i > 0) out += "; ";
              out += v.items[i];
            }
            return out;
          },
      },
      value);
}

}  // namespace orv::studio
