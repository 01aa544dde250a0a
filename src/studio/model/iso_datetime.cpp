/*
 * Reads leniently written times into Unix seconds and writes Unix seconds as UTC text. The parser
 * trims the text, tries it as a bare number and then as a date, adding up the day, the time of day
 * and the zone. The writer goes through whole milliseconds.
 */
#include "studio/model/iso_datetime.hpp"

#include <cmath>

#include "core/number_text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

namespace {

bool is_date_time_separator(char c) { return c == 'T' || c == 't' || c == ' '; }

// The zone of a lenient text: nothing, Z, or a sign with two or four digits
// (other characters between them are ignored). Offset in seconds east of UTC.
std::optional<double> read_lenient_zone(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z") return 0.0;
  if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  // Keeping only the digits makes "+05:30" and "+0530" alike: 5 × 3600 + 30 × 60 = 19800 seconds.
  std::string digits = core::ascii_digits_of(zone.substr(1));
  double offset = 0;
  if (digits.size() == 2) {
    offset = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 3600.0;
  } else if (digits.size() == 4) {
    offset = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 3600.0 + ((digits[2] - '0') * 10 + (digits[3] - '0')) * 60.0;
  } else {
    return std::nullopt;
  }
  return zone[0] == '-' ? -offset : offset;
}

std::optional<double> parse_date_time_text(std::string_view text) {
  auto date = core::read_date_fields(text);
  if (!date) return std::nullopt;
  double day_start = static_cast<double>(core::days_from_civil(date->year, date->month, date->day)) * 86400.0;
  if (text.size() == 10) return day_start;

  if (!is_date_time_separator(text[10]) || text.size() < 16 || text[13] != ':') return std::nullopt;
  auto hour = core::read_int_field(text, 11, 2);
  auto minute = core::read_int_field(text, 14, 2);
  if (!hour || !minute) return std::nullopt;

  double second = 0;
  double fraction = 0;
  // The zone starts at index 16 in "2024-03-01T12:00Z", at 19 when seconds are written, and after
  // the last digit when a fraction follows them.
  size_t zone_start = 16;
  if (text.size() >= 19 && text[16] == ':') {
    auto s = core::read_int_field(text, 17, 2);
    if (!s) return std::nullopt;
    second = static_cast<double>(*s);
    zone_start = 19;
    if (zone_start < text.size() && text[zone_start] == '.') {
      ++zone_start;
      fraction = core::read_fraction_digits(text, zone_start);
    }
  }

  auto offset = read_lenient_zone(text.substr(zone_start));
  if (!offset) return std::nullopt;
  // The offset counts east of UTC, so it is subtracted: 12:00+02:00 is 10:00 UTC.
  return day_start + static_cast<double>(*hour) * 3600.0 + static_cast<double>(*minute) * 60.0 + second +
         fraction - *offset;
}

}  // namespace

std::optional<double> parse_iso_datetime(std::string_view raw) {
  std::string_view text = core::trim_white_space(raw);
  std::optional<double> result = core::parse_decimal(text);
  if (!result) result = parse_date_time_text(text);
  // A supplied "nan" or "inf" is no time at all.
  if (result && !std::isfinite(*result)) return std::nullopt;
  return result;
}

std::string format_iso_utc(double x) {
  if (!std::isfinite(x)) return "invalid time";
  int64_t m = core::saturating_round<int64_t>(x * 1000.0);
  int64_t seconds = m / 1000;
  int64_t millis = m % 1000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -0.25 s
  // gives 0 seconds and -250 ms, which becomes -1 second and 750 ms.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  return core::format_utc_text(seconds, millis);
}

}  // namespace orv::studio
