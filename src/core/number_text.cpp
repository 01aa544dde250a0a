/*
 * Converts doubles and integers to and from text with no state kept between calls. Both
 * shortest-form writers take their digits from shortest_digits and lay them out with positional;
 * json_float_text changes to an exponent form outside its range. The parsers strip a leading plus
 * themselves and give nullopt unless the rest of the text is consumed to its last byte, so a
 * trailing blank or letter is a refusal, not a partial read.
 */
#include "core/number_text.hpp"
#include "core/ascii.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orv::core {

// Formats |x| in scientific form and takes that text apart: 1250 prints as 1.25e+03, which gives
// digits "125" and exponent 3. x must be finite, as the text of a NaN or infinity has no exponent
// to read; both callers test for that first.
ShortestDigits shortest_digits(double x) {
  ShortestDigits d;
  // signbit rather than x < 0, so that -0.0 keeps its sign.
  d.negative = std::signbit(x);
  if (x == 0) {
    d.digits.push_back('0');  // not `= "0"`: g++ 12 warns falsely (-Wrestrict) on that
    return d;
  }
  char buf[64];
  // Scientific form gives the shortest round-trip digits: d.ddde±XX.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  for (char c : mant)
    if (c != '.') d.digits.push_back(c);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  int exp = 0;
  // from_chars accepts a minus but not a plus, so the '+' that to_chars writes is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  d.exponent = exp;
  return d;
}

namespace {

// Lays out digits d1d2d3... with the point after position exponent+1.
std::string positional(const ShortestDigits& d, bool force_fraction) {
  std::string out;
  if (d.negative) out.push_back('-');
  const std::string& g = d.digits;
  int n = static_cast<int>(g.size());
  if (g == "0") {
    out += force_fraction ? "0.0" : "0";
    return out;
  }
  // 2.5e-7 has digits "25" and exponent -7, so six zeros follow the point: 0.00000025.
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += g;
    return out;
  }
  int int_len = d.exponent + 1;
  // 1200 has digits "12" and int_len 4, so two zeros are appended. 12.5 has digits "125" and
  // int_len 2, so the point falls inside the digits instead.
  if (int_len >= n) {
    out += g;
    out.append(static_cast<size_t>(int_len - n), '0');
    if (force_fraction) out += ".0";
  } else {
    out.append(g, 0, static_cast<size_t>(int_len));
    out.push_back('.');
    out.append(g, static_cast<size_t>(int_len), std::string::npos);
  }
  return out;
}

}  // namespace

std::string shortest_positional(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return positional(shortest_digits(x), false);
}

std::string json_float_text(double x) {
  if (!std::isfinite(x)) return "null";
  ShortestDigits d = shortest_digits(x);
  // The limits apply to the decimal exponent: 1e-5 is still written 0.00001, while 1e16 has
  // exponent 16 and becomes 1e+16.
  if (d.digits == "0" || (d.exponent >= -5 && d.exponent <= 15)) return positional(d, true);
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1, std::string::npos);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  out += std::to_string(std::abs(d.exponent));
  return out;
}

std::optional<double> parse_decimal(std::string_view text, DecimalOptions options) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // A second sign must be refused here, because from_chars would take a minus itself and read
  // "+-5" as -5.
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    if (!options.allow_special) return std::nullopt;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_ascii_case(body, "nan")) {
    if (!options.allow_special) return std::nullopt;
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  }
  // Only digits, one point and an exponent: from_chars would accept "nan(...)" and hex otherwise.
  for (char c : body) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!ok) return std::nullopt;
  }
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Tested before the range error because from_chars sets ptr past the whole number even when it
  // is out of range: "1e999" goes on to the next branch, "1e999x" ends here.
  if (res.ptr != body.data() + body.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as a strict reader of decimals would.
    char* end = nullptr;
    // from_chars leaves v unchanged when out of range, so strtod supplies the value; it needs a
    // terminating null, which a view does not promise.
    std::string copy(body);
    v = std::strtod(copy.c_str(), &end);
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  // The sign is applied last, so "-0" gives -0.0.
  return negative ? -v : v;
}

// from_chars reads a minus but not a plus, so only the plus is removed by hand. A value beyond the
// int64 range, such as 9223372036854775808, gives nullopt rather than wrapping.
std::optional<int64_t> parse_int64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  if (body[0] == '+') body.remove_prefix(1);
  if (body.empty() || body[0] == '+') return std::nullopt;
  int64_t v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, 10);
  if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return std::nullopt;
  if (body[0] == '-' && body.size() == 1) return std::nullopt;
  return v;
}

// The first character after an optional plus must be a digit, so even "-0" is refused.
std::optional<uint64_t> parse_uint64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  if (body[0] == '+') body.remove_prefix(1);
  if (body.empty() || body[0] < '0' || body[0] > '9') return std::nullopt;
  uint64_t v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, 10);
  if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return std::nullopt;
  return v;
}

std::string fixed_decimals(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // to_chars with a precision rounds the exact binary value, an exact half to even.
  char buf[512];
  // The largest doubles have 309 digits before the point, so with sign and point the buffer leaves
  // room for 201 decimals. 0.125 with two decimals gives 0.12.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace orv::core
