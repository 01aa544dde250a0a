/*
 * Parses CSV text built into the program into typed rows, once per table, on the first call of its
 * accessor. The accessors share one line reader and supply the conversion of a row; later calls
 * return the same vector, so references to it stay valid until static objects are destroyed. A
 * table that does not parse comes back empty.
 */
#include "geocode/sky_tables.hpp"

#include <optional>
#include <string_view>

#include "core/number_text.hpp"
#include "embedded/leap_seconds_csv.hpp"
#include "embedded/nutation_iau1980_csv.hpp"
#include "embedded/zonal_tides_csv.hpp"

namespace orv::geocode {
namespace {

// The comma-separated fields of every line after the header, each line
// required to hold exactly `width` of them.
template <class Row, class Make>
std::vector<Row> read_table(std::string_view text, size_t width, Make make) {
  std::vector<Row> rows;
  bool header = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are dropped before the header test, so the header is the first line with text.
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      size_t comma = line.find(',', start);
      // At the last field `comma` is npos, and substr cuts the oversized length to the end of the
      // line. A trailing comma gives one more, empty field.
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // One bad row discards the whole table, so a caller never gets a series with terms silently
    // left out. The width test also has to come before `make`, which indexes fields unchecked.
    if (fields.size() != width) return {};
    std::optional<Row> row = make(fields);
    if (!row) return {};
    rows.push_back(*row);
  }
  return rows;
}

std::optional<std::array<int8_t, 5>> multipliers(const std::vector<std::string_view>& fields) {
  std::array<int8_t, 5> out{};
  for (size_t i = 0; i < 5; ++i) {
    auto v = core::parse_int64(fields[i]);
    // The range is tested before the narrowing cast, which would otherwise change the value.
    if (!v || *v < -128 || *v > 127) return std::nullopt;
    out[i] = static_cast<int8_t>(*v);
  }
  return out;
}

std::optional<std::array<double, 4>> coefficients(const std::vector<std::string_view>& fields) {
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    // The coefficients follow the five multipliers, at fields 5 to 8, which is why both users of
    // this helper ask for a width of 9.
    auto v = core::parse_decimal(fields[5 + i], {.allow_special = false});
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

}  // namespace

const std::vector<LeapSecond>& leap_seconds() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::vector<LeapSecond> table = read_table<LeapSecond>(
      embedded::leap_seconds_csv, 3, [](const std::vector<std::string_view>& f) -> std::optional<LeapSecond> {
        // The first column is not read, but it still counts towards the width of 3.
        auto at = core::parse_int64(f[1]);
        auto value = core::parse_int64(f[2]);
        if (!at || !value) return std::nullopt;
        return LeapSecond{static_cast<double>(*at), static_cast<int>(*value)};
      });
  return table;
}

const std::vector<NutationTerm>& nutation_terms() {
  static const std::vector<NutationTerm> table = read_table<NutationTerm>(
      embedded::nutation_iau1980_csv, 9, [](const std::vector<std::string_view>& f) -> std::optional<NutationTerm> {
        auto m = multipliers(f);
        auto c = coefficients(f);
        if (!m || !c) return std::nullopt;
        return NutationTerm{*m, (*c)[0], (*c)[1], (*c)[2], (*c)[3]};
      });
  return table;
}

const std::vector<ZonalTideRow>& zonal_tide_rows() {
  static const std::vector<ZonalTideRow> table = read_table<ZonalTideRow>(
      embedded::zonal_tides_csv, 9, [](const std::vector<std::string_view>& f) -> std::optional<ZonalTideRow> {
        auto m = multipliers(f);
        auto c = coefficients(f);
        if (!m || !c) return std::nullopt;
        return ZonalTideRow{*m, (*c)[0], (*c)[1], (*c)[2], (*c)[3]};
      });
  return table;
}

}  // namespace orv::geocode
