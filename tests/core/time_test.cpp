/*
 * Checks the conversions between calendar dates, timestamp texts and seconds since 1970-01-01 UTC.
 * Day numbers are tested first, against known values and then against a running count over eight
 * centuries, because the timestamp tests build on the same calendar. Parsing is checked with a
 * table of accepted and refused texts, and formatting with a table of rounding, carry and
 * year-width cases. A final round trip feeds formatted times back to the parser, so the two must
 * agree on one text form.
 */
#include "core/time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace orv::core {
namespace {

constexpr double kNoon = 1709294400;      // 2024-03-01T12:00:00Z
constexpr double kMidnight = 1709251200;  // 2024-03-01T00:00:00Z
constexpr double kMarch2 = 1709337600;    // 2024-03-02T00:00:00Z

TEST(DaysFromCivil, KnownDays) {
  // Days count from 1970-01-01 as 0, so the day before is -1. A day past the end of its month
  // simply runs on: 1 February 2024 is 19754, and 30 days more gives 19784 for 31 February.
  struct Case {
    int64_t y, m, d, days;
  } cases[] = {
      {1970, 1, 1, 0},          {1969, 12, 31, -1},       {2000, 2, 29, 11016},    {2000, 3, 1, 11017},
      {2024, 3, 1, 19783},      {1, 1, 1, -719162},       {9999, 12, 31, 2932896}, {1900, 3, 1, -25508},
      {2024, 2, 31, 19784},  // not checked against the month: 2 March in a leap year
      {2023, 2, 31, 19419},  // 3 March otherwise
  };
  for (const auto& c : cases) EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
}

TEST(DaysFromCivil, InverseOverManyYears) {
  // Every real date from 1600 to 2400, including negative years near zero.
  for (int64_t y : {-401, -400, -1, 0, 1, 4, 100}) {
    EXPECT_EQ(civil_from_days(days_from_civil(y, 3, 1)).year, y);
  }
  // The count starts at the first date and grows by one per real date, so a skipped, repeated or
  // misplaced day number shows up at the first date it affects. The same number is turned back
  // into a date, which checks both directions together.
  int64_t expected = days_from_civil(1600, 1, 1);
  for (int64_t y = 1600; y <= 2400; ++y) {
    // 1600, 2000 and 2400 are leap years by the last clause; 1700, 1800 and 1900 are not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int64_t m = 1; m <= 12; ++m) {
      for (int64_t d = 1; d <= lengths[m - 1]; ++d) {
        ASSERT_EQ(days_from_civil(y, m, d), expected) << y << "-" << m << "-" << d;
        CivilDate back = civil_from_days(expected);
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
        ++expected;
      }
    }
  }
}

// An empty `seconds` means that the text must be refused.
struct ParseCase {
  const char* text;
  std::optional<double> seconds;
};

TEST(ParseTimestamp, AcceptedAndRefusedTexts) {
  // An offset is subtracted to reach UTC: 12:00:00.5 at +01:30 is noon less 5400 seconds plus 0.5,
  // and 07:00 at -05:00 is noon. Month and day are held to 1 to 12 and 1 to 31 only, so 31
  // February passes and rolls over while 32 March is refused.
  const ParseCase cases[] = {
      {"2024-03-01T12:00:00Z", kNoon},
      {"2024-03-01 12:00:00", kNoon},
      {"2024-03-01t12:00:00+00:00", kNoon},
      {"2024-03-01T12:00:00z", kNoon},
      {" \t2024-03-01T12:00:00Z\n", kNoon},
      {"\u00a02024-03-01T12:00:00Z\u2003", kNoon},  // Unicode white space is trimmed too
      {"2024-03-01T14:00:00+0200", kNoon},
      {"2024-03-01T07:00:00-05:00", kNoon},
      {"2024-03-01T12:00:00.5+01:30", kNoon - 5400 + 0.5},
      {"2024-03-01T12:00:00.250Z", kNoon + 0.25},
      {"2024-03-01T12:00:00.", kNoon},  // an empty fraction counts 0
      {"2024-03-01T12:00:00.000000000000000000001Z", kNoon},
      {"2024-+3-01T12:00:00Z", kNoon},  // a field may carry a sign
      {"2024-02-31T00:00:00Z", kMarch2},
      {"2024-03-01T25:61:61Z", kMidnight + 25 * 3600 + 61 * 60 + 61},  // time ranges are not checked
      {"1969-12-31T23:59:59Z", -1},
      {"1969-12-31T23:59:59.75Z", -0.25},
      {"0000-01-01T00:00:00Z", -62167219200},
      // Refused.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2024-03-01", std::nullopt},
      {"2024-03-01T12:00Z", std::nullopt},
      {"2024-03-01T12:00:0", std::nullopt},
      {"86400", std::nullopt},
      {"1.7e9", std::nullopt},
      {"2024", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-03-32T00:00:00Z", std::nullopt},
      {"2024-03-00T00:00:00Z", std::nullopt},
      {"2024/03/01T12:00:00Z", std::nullopt},
      {"2024-03-01X12:00:00Z", std::nullopt},
      {"2024-03-01T12-00:00Z", std::nullopt},
      {"2024-03-01T12:00-00Z", std::nullopt},
      {"2024-03-01T1a:00:00Z", std::nullopt},
      {"2024-03-01T12:00:0aZ", std::nullopt},
      {"2024-03-01T12:00:00+2:00", std::nullopt},
      {"2024-03-01T12:00:00+02", std::nullopt},
      {"2024-03-01T12:00:00+02:00:00", std::nullopt},
      {"2024-03-01T12:00:00 +02:00", std::nullopt},
      {"2024-03-01T12:00:00ZZ", std::nullopt},
      {"2024-03-01T12:00:00 Z", std::nullopt},
      {"2024-03-01T12:00:00.5X", std::nullopt},
      {"2024-03-01T12:00:00,5Z", std::nullopt},
      {"2024-03-01T12:00:00UTC", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_timestamp(c.text);
    // Stops the test on a mismatch, so both optionals hold a value when they are read below.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << '"' << c.text << '"';
    if (got) {
      // Exact equality is fair here because the fractions .5, .25 and .75 have exact doubles, and
      // a fraction of 1e-21 is far too small to change a value of this size.
      EXPECT_EQ(*got, *c.seconds) << '"' << c.text << '"';
    }
  }
}

TEST(ParseTimestamp, OffsetAppliedToWholeSecondsBeforeFraction) {
  // The whole seconds and the offset are summed as integers, then the fraction added.
  auto got = parse_timestamp("2024-03-01T12:00:00.1-00:01");
  ASSERT_TRUE(got);
  // An offset of -00:01 adds 60 to 1709294400. The order matters because 0.1 is rounded when added
  // to a number this large, and adding it at another step could round differently.
  EXPECT_EQ(*got, static_cast<double>(1709294460) + 0.1);
}

struct FormatCase {
  double seconds;
  const char* text;
};

TEST(FormatTimestamp, Texts) {
  // The time is split into whole seconds rounded down and milliseconds rounded to nearest, so
  // -0.25 becomes second -1 and 750 ms. -0.0001 becomes second -1 and 999.9 ms, which rounds to
  // 1000 and carries back to second 0. Zero milliseconds are left out of the text, and years
  // outside 0 to 9999 take a sign or a fifth digit.
  const FormatCase cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {kNoon, "2024-03-01T12:00:00Z"},
      {kNoon + 0.25, "2024-03-01T12:00:00.250Z"},
      {0.0004, "1970-01-01T00:00:00Z"},
      {0.0015, "1970-01-01T00:00:00.002Z"},
      {59.9996, "1970-01-01T00:01:00Z"},  // 1000 milliseconds carry into the next second
      {86399.9999, "1970-01-02T00:00:00Z"},
      {-0.25, "1969-12-31T23:59:59.750Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-0.0001, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62198755200, "-0001-01-01T00:00:00Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.seconds), c.text) << c.seconds;
}

TEST(FormatTimestamp, SaturatesAndRefusesNonFinite) {
  // Seconds beyond the 64-bit range are clamped to its ends, so the expected text is built from
  // the integer limits directly.
  EXPECT_EQ(format_timestamp(1e300), format_utc_text(std::numeric_limits<int64_t>::max(), 0));
  EXPECT_EQ(format_timestamp(-1e300), format_utc_text(std::numeric_limits<int64_t>::min(), 0));
  // NaN and the infinities have no nearest second, so they give a fixed text instead of being
  // clamped.
  EXPECT_EQ(format_timestamp(std::nan("")), "invalid time");
  EXPECT_EQ(format_timestamp(std::numeric_limits<double>::infinity()), "invalid time");
  EXPECT_EQ(format_timestamp(-std::numeric_limits<double>::infinity()), "invalid time");
}

TEST(FormatTimestamp, RoundTripsThroughStrictReader) {
  // Years 0 to 9999 are the ones written with exactly four digits.
  const int64_t first = days_from_civil(0, 1, 1);
  const int64_t last = days_from_civil(9999, 12, 31);
  for (int64_t day = first; day <= last; day += 389) {
    // Adds a time of day that changes with the day, so hours, minutes and seconds vary too. The
    // double remainder keeps it within 0 to 86399 for days before 1970: day -1 gives -86400 +
    // 86399 = -1. The sums are whole numbers far below 2^53, so the double is exact.
    double t = static_cast<double>(day * 86400 + (day % 86400 + 86400) % 86400);
    std::string text = format_timestamp(t);
    auto back = parse_timestamp(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, t) << text;
  }
}

}  // namespace
}  // namespace orv::core
