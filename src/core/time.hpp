#pragma once
// Time texts of machines: the strict ISO 8601 reader and the UTC writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::core {

// Days since 1970-01-01 in the proleptic Gregorian calendar. The day is not
// checked against the month: 31 February counts as 3 March (2 March in a leap year).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

struct CivilDate {
  int64_t year = 1970;
  int64_t month = 1;  // 1..12
  int64_t day = 1;    // 1..31
};
// The inverse of days_from_civil.
CivilDate civil_from_days(int64_t days);

// Strict ISO 8601 date-time with seconds, an optional fraction and an optional
// zone (Z, +hh:mm or +hhmm); no zone means UTC. Unix seconds.
std::optional<double> parse_timestamp(std::string_view text);

// 2024-03-01T12:00:00Z, with ".mmm" before the Z when the milliseconds are not
// zero. A time that is not finite gives "invalid time".
std::string format_timestamp(double x);

// The UTC text of whole Unix seconds and milliseconds (0..999), in the form above.
std::string format_utc_text(int64_t seconds, int64_t milliseconds);

// The date-time fields both time readers share; `text` is already trimmed.
struct TimeFields {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
};
// Year in bytes 0-3, '-' at 4 and 7, month 5-6 (1..12), day 8-9 (1..31).
// Each field is a signed decimal integer, so "+3" reads as 3.
std::optional<TimeFields> read_date_fields(std::string_view text);
// A fixed-width signed decimal field of `text` at [pos, pos+len).
std::optional<int64_t> read_int_field(std::string_view text, size_t pos, size_t len);
// The fraction of a second whose digits begin at `pos` (after the '.'): the run
// of ASCII digits there read as "0.<digits>", 0 when the run is empty. Advances
// pos past the digits.
double read_fraction_digits(std::string_view text, size_t& pos);
// The ASCII digits of `text` taken alone, in order.
std::string ascii_digits_of(std::string_view text);

}  // namespace orv::core
