/*
 * Converts between Unix seconds and ISO 8601 text by integer arithmetic on days, without the
 * system's time zone. Reading takes fields at fixed byte positions, then an optional fraction and
 * zone, and joins them through days_from_civil. Writing splits a time into whole seconds and
 * milliseconds, then into a day and a second of that day, and gets the date from civil_from_days.
 * Both directions use floor division so that times before 1970 come out right.
 */
#include "core/time.hpp"

#include <cmath>
#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::core {

namespace {

// C++ division truncates toward zero: -1 / 86400 is 0, but the second before 1970 belongs to day
// -1, which this returns.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Computed from the remainder so that the extremes of int64 never overflow.
int64_t floor_mod(int64_t a, int64_t b) {
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

bool is_date_time_separator(char c) { return c == 'T' || c == 't' || c == ' '; }

}  // namespace

double read_fraction_digits(std::string_view text, size_t& pos) {
  size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == start) return 0;
  std::string number = "0.";
  number.append(text.substr(start, pos - start));
  // Reading all digits as one decimal gives the double nearest to 0.123, where summing tenths and
  // hundredths would gather rounding errors.
  return parse_decimal(number, DecimalOptions{.allow_special = false}).value_or(0);
}

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so a leap day is the last day of its year and January and
  // February belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
  // and so on.
  int64_t doy = (153 * floor_mod(month + 9, 12) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t days) {
  int64_t z = days + 719468;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, which keeps yoe in 0..399: the last day of an
  // era, doe 146096, gives 145999 / 365 = 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the previous March-based year, so they get one back.
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::optional<int64_t> read_int_field(std::string_view text, size_t pos, size_t len) {
  // Compares len with what remains, since pos + len could wrap around.
  if (pos > text.size() || len > text.size() - pos) return std::nullopt;
  return parse_int64(text.substr(pos, len));
}

std::string ascii_digits_of(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

std::optional<TimeFields> read_date_fields(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = read_int_field(text, 0, 4);
  auto month = read_int_field(text, 5, 2);
  auto day = read_int_field(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return TimeFields{*year, *month, *day};
}

std::optional<double> parse_timestamp(std::string_view raw) {
  std::string_view text = trim_white_space(raw);
  // "2024-03-01T12:00:00" is 19 bytes, so each fixed position read below exists.
  if (text.size() < 19) return std::nullopt;
  auto date = read_date_fields(text);
  if (!date || !is_date_time_separator(text[10]) || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto hour = read_int_field(text, 11, 2);
  auto minute = read_int_field(text, 14, 2);
  auto second = read_int_field(text, 17, 2);
  if (!hour || !minute || !second) return std::nullopt;

  size_t pos = 19;
  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction = read_fraction_digits(text, pos);
  }

  std::string_view zone = text.substr(pos);
  int64_t offset = 0;
  if (zone.empty() || zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-')) {
    std::string digits = ascii_digits_of(zone);
    if (digits.size() != 4) return std::nullopt;
    int64_t hh = (digits[0] - '0') * 10 + (digits[1] - '0');
    int64_t mm = (digits[2] - '0') * 10 + (digits[3] - '0');
    // +05:30 gives 19800 seconds. The offset is subtracted below because a zone ahead of UTC
    // reaches the same clock time earlier.
    offset = hh * 3600 + mm * 60;
    if (zone[0] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }

  int64_t whole = days_from_civil(date->year, date->month, date->day) * 86400 + *hour * 3600 + *minute * 60 +
                  *second - offset;
  // The fraction counts forward even before 1970: 23:59:59.5 on 31 December 1969 is -1 + 0.5 =
  // -0.5.
  return static_cast<double>(whole) + fraction;
}

std::string format_utc_text(int64_t seconds, int64_t milliseconds) {
  int64_t days = floor_div(seconds, 86400);
  int64_t in_day = floor_mod(seconds, 86400);
  CivilDate date = civil_from_days(days);
  std::string out;
  // The year keeps at least four digits after its sign.
  if (date.year < 0)
    out = fmt::format("-{:04}", -date.year);
  else
    out = fmt::format("{:04}", date.year);
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, in_day / 3600, in_day / 60 % 60,
                     in_day % 60);
  if (milliseconds != 0) out += fmt::format(".{:03}", milliseconds);
  out.push_back('Z');
  return out;
}

std::string format_timestamp(double x) {
  if (!std::isfinite(x)) return "invalid time";
  // floor rather than truncation keeps the fraction from being negative: -0.5 becomes second -1
  // and 500 ms.
  double whole = std::floor(x);
  int64_t seconds = saturating_cast<int64_t>(whole);
  int64_t millis = saturating_round<int64_t>((x - whole) * 1000.0);
  // A fraction such as 0.9996 rounds to 1000 ms, which would print as four digits, so it is
  // carried into the next second unless that would overflow.
  if (millis >= 1000) {
    millis = 0;
    if (seconds < std::numeric_limits<int64_t>::max()) ++seconds;
  }
  return format_utc_text(seconds, millis);
}

}  // namespace orv::core
