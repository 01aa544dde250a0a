#pragma once
// Times written by people and containers, and the UTC text of every time value.
#include <optional>
#include <string>
#include <string_view>

namespace orv::studio {

// Lenient: a bare number is Unix seconds; a date alone, a time without seconds
// and a zone of two digits are accepted. A text giving a time that is not
// finite ("nan", "inf") is refused.
std::optional<double> parse_iso_datetime(std::string_view text);

// 2024-03-01T12:00:00Z, or 2024-03-01T12:00:00.250Z when the milliseconds are
// not zero; "invalid time" when x is not finite.
std::string format_iso_utc(double x);

}  // namespace orv::studio
