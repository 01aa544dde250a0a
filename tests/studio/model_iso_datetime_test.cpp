/*
 * Checks both directions between time texts and epoch seconds. parse_iso_datetime is lenient: it
 * takes ISO dates, date-times with an optional zone, and bare numbers, and returns nothing for the
 * rest. format_iso_utc writes UTC text and adds milliseconds only when they are not zero. Tables
 * carry most cases, and the strict reader and the text writer in core serve as references for the
 * extremes.
 */
#include "studio/model/iso_datetime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/time.hpp"

namespace orv::studio {
namespace {

constexpr double kNoon = 1709294400;      // 2024-03-01T12:00:00Z
constexpr double kMidnight = 1709251200;  // 2024-03-01T00:00:00Z

// An empty seconds means that the text must be refused.
struct ParseCase {
  const char* text;
  std::optional<double> seconds;
};

TEST(ParseIsoDatetime, AcceptedAndRefusedTexts) {
  // A zone offset is subtracted: 12:00:00.5 at +01:30 is 5400 s before noon UTC, plus the half
  // second. The day is checked against 31, not against its month, and the surplus carries over:
  // February 2024 has 29 days, so 2024-02-31 lands on 2 March, one day after kMidnight.
  const ParseCase cases[] = {
      {"2024-03-01T12:00:00Z", kNoon},
      {"2024-03-01 12:00:00", kNoon},
      {"2024-03-01t12:00:00+00:00", kNoon},
      {"  2024-03-01T12:00:00Z\r\n", kNoon},
      {"2024-03-01T12:00:00.5+01:30", kNoon - 5400 + 0.5},
      {"2024-03-01T12:00:00.250z", kNoon + 0.25},
      {"2024-03-01T12:00:00.", kNoon},
      {"2024-03-01", kMidnight},
      {"2024-02-31", kMidnight + 86400},
      {"2024-03-01T12:00Z", kNoon},
      {"2024-03-01 12:00", kNoon},
      {"2024-03-01T13:00+01", kNoon},
      {"2024-03-01T13:00+0100", kNoon},
      {"2024-03-01T13:00:00+01:00", kNoon},
      {"2024-03-01T10:30-01:30", kNoon},
      {"2024-+3-01", kMidnight},
      {"2024-03-01T25:00", kMidnight + 25 * 3600},  // hours are not range-checked
      {"86400", 86400},
      {"1.7e9", 1.7e9},
      {"2024", 2024},  // a bare number is seconds, not a year
      {"-5", -5},
      {" +0.25 ", 0.25},
      // Refused.
      {"", std::nullopt},
      {"2024-03", std::nullopt},
      {"2024/03/01", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-03-32", std::nullopt},
      {"2024-03-00", std::nullopt},
      {"2024-03-01T", std::nullopt},
      {"2024-03-01T12", std::nullopt},
      {"2024-03-01T12:0", std::nullopt},
      {"2024-03-01X12:00", std::nullopt},
      {"2024-03-01T12-00", std::nullopt},
      {"2024-03-01T1x:00", std::nullopt},
      {"2024-03-01T12:00:5", std::nullopt},  // too short for seconds, so ":5" is the zone
      {"2024-03-01T12:00:xxZ", std::nullopt},
      {"2024-03-01T12:00+1", std::nullopt},
      {"2024-03-01T12:00+123", std::nullopt},
      {"2024-03-01T12:00:00+01:00:00", std::nullopt},
      {"2024-03-01T12:00:00Q", std::nullopt},
      {"2024-03-01T12:00:00ZZ", std::nullopt},
      {"12 seconds", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_iso_datetime(c.text);
    // Ends the test on a mismatch, so both optionals hold a value wherever they are dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.seconds) << '"' << c.text << '"';
    }
  }
}

TEST(ParseIsoDatetime, NonFiniteTimesAreRefused) {
  // The last two are ordinary digits whose value exceeds the range of a double, so they must be
  // refused just like the spelled-out infinities.
  for (const char* text : {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "-INFINITY", "1e400", "-1e999"}) {
    EXPECT_FALSE(parse_iso_datetime(text)) << text;
  }
  // Huge but finite numbers are still times.
  EXPECT_EQ(parse_iso_datetime("1e300"), 1e300);
}

TEST(ParseIsoDatetime, AgreesWithStrictReaderWhereBothAccept) {
  // The texts reach the edges of four-digit years. The one at -02:00 is 10000-01-01T01:59:59Z in
  // UTC, so the offset carries it past year 9999.
  for (const char* text : {"2024-03-01T12:00:00Z", "1969-12-31T23:59:59.75Z", "0000-01-01T00:00:00Z",
                           "9999-12-31T23:59:59-02:00", "2024-03-01T12:00:00.5+01:30"}) {
    auto strict = core::parse_timestamp(text);
    auto lenient = parse_iso_datetime(text);
    ASSERT_TRUE(strict && lenient) << text;
    // Exact equality, fractions included: the two readers may not differ even by rounding.
    EXPECT_EQ(*strict, *lenient) << text;
  }
}

struct FormatCase {
  double seconds;
  const char* text;
};

TEST(FormatIsoUtc, Texts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Seconds are rounded to whole milliseconds before they are split. For -0.25 that gives -250 ms,
  // which splits into second -1 and 750 ms, hence 23:59:59.750 on the day before. -0.0004 rounds
  // to 0 ms and so prints as the epoch itself.
  const FormatCase cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {0.25, "1970-01-01T00:00:00.250Z"},
      {0.0004, "1970-01-01T00:00:00Z"},
      {0.9996, "1970-01-01T00:00:01Z"},  // rounds into the next second
      {59.9996, "1970-01-01T00:01:00Z"},
      {0.0005, "1970-01-01T00:00:00.001Z"},  // a half goes away from zero
      {-0.0005, "1969-12-31T23:59:59.999Z"},
      {-0.25, "1969-12-31T23:59:59.750Z"},
      {-0.0004, "1970-01-01T00:00:00Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {kNoon, "2024-03-01T12:00:00Z"},
      {kNoon + 0.5, "2024-03-01T12:00:00.500Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {nan, "invalid time"},
      {inf, "invalid time"},
      {-inf, "invalid time"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_iso_utc(c.seconds), c.text) << c.seconds;
}

TEST(FormatIsoUtc, SaturatesMilliseconds) {
  // The milliseconds saturate at the 64-bit limits, then split by floor division.
  EXPECT_EQ(format_iso_utc(1e300), core::format_utc_text(9223372036854775, 807));
  // The lowest 64-bit value is -9223372036854775808 ms. Floor division by 1000 gives
  // -9223372036854776 s, and the 192 ms left over are positive.
  EXPECT_EQ(format_iso_utc(-1e300), core::format_utc_text(-9223372036854776, 192));
  EXPECT_EQ(format_iso_utc(std::numeric_limits<double>::max()), format_iso_utc(1e300));
}

}  // namespace
}  // namespace orv::studio
