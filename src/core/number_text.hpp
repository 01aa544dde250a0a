#pragma once
// Locale-free number texts and parsing for data.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orv::core {

// The shortest digits that read back as x, laid out without an exponent
// (1e23 -> "100000000000000000000000", 2.5e-7 -> "0.00000025", 3 -> "3", -0.0 -> "-0").
// Not finite: "NaN", "inf", "-inf".
std::string shortest_positional(double x);
// The JSON number rule for floats: positional for 1e-5 <= |x| < 1e16 (and
// zero), otherwise d[.ddd]e±N; "null" when not finite.
std::string json_float_text(double x);

// The shortest round-trip digits of |x| and its decimal exponent: x = 0.d1d2d3... * 10^exp10.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading/trailing zeros; "0" for zero
  int exponent = 0;    // position of the decimal point after the first digit: d1.d2d3 * 10^exponent
};
ShortestDigits shortest_digits(double x);

struct DecimalOptions {
  bool allow_special = true;  // inf, infinity, nan in any case
};
// One optional sign, the whole text consumed, no blanks, "nan(" refused.
std::optional<double> parse_decimal(std::string_view text, DecimalOptions options = {});
// Decimal digits with an optional single sign; the whole text consumed.
std::optional<int64_t> parse_int64(std::string_view text);
std::optional<uint64_t> parse_uint64(std::string_view text);

// Float to integer: NaN -> 0, out of range and infinities -> the limits; truncates toward zero.
template <class I>
I saturating_cast(double x) {
  static_assert(std::is_integral_v<I>);
  if (std::isnan(x)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  // 2^bits as a double is exact; anything >= it is out of range.
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (x <= lo) return std::numeric_limits<I>::min();
  if (x >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// Rounds to the nearest integer with halves away from zero (std::round) and saturates.
template <class I>
I saturating_round(double x) {
  return saturating_cast<I>(std::round(x));
}

// x with exactly `decimals` digits after the point, exact halves to the even digit.
std::string fixed_decimals(double x, int decimals);

}  // namespace orv::core
