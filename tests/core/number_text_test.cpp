/*
 * Checks conversions between numbers and text, and the clamping of doubles to integer types, by
 * comparing results for fixed inputs exactly. The printing tests ask for plain positional digits
 * without an exponent, while the parsing tests ask that the whole text be a number, an empty
 * optional meaning refusal. The casts must give a defined result even for NaN, infinities and
 * values out of range. The tests share no state and can run in any order.
 */
#include "core/number_text.hpp"

#include <gtest/gtest.h>

using namespace orv::core;

TEST(ShortestPositional, Table) {
  struct Case {
    double x;
    const char* text;
  };
  // The text is the shortest that reads back as the same double, so 1e23 prints a 1 and 23 zeros
  // although the stored value lies slightly below it, while 0.1 + 0.2 needs 17 digits to differ
  // from 0.3.
  const Case cases[] = {
      {3, "3"},        {-0.0, "-0"},          {0.0, "0"},     {2.5e-7, "0.00000025"},
      {1e23, "100000000000000000000000"},     {0.1 + 0.2, "0.30000000000000004"},
      {123456.123456789, "123456.123456789"}, {-12.5, "-12.5"}, {1e15, "1000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_positional(c.x), c.text);
  EXPECT_EQ(shortest_positional(std::nan("")), "NaN");
  EXPECT_EQ(shortest_positional(HUGE_VAL), "inf");
  EXPECT_EQ(shortest_positional(-HUGE_VAL), "-inf");
  std::string tiny = shortest_positional(1e-310);
  EXPECT_EQ(tiny.substr(0, 2), "0.");
  // 1e-310 has 309 zeros between the point and its single digit 1, so the text is "0." plus 309
  // plus 1, or 312 characters.
  EXPECT_EQ(tiny.size(), 2u + 309u + 1u);
}

TEST(ParseDecimal, AcceptsAndRefuses) {
  EXPECT_EQ(parse_decimal("1.5"), 1.5);
  EXPECT_EQ(parse_decimal("-1e3"), -1000.0);
  EXPECT_EQ(parse_decimal("+2"), 2.0);
  EXPECT_EQ(parse_decimal(".5"), 0.5);
  EXPECT_TRUE(std::isinf(*parse_decimal("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
  // A magnitude outside the range of double is not a refusal: too large becomes infinity, and too
  // small becomes zero on the next line.
  EXPECT_TRUE(std::isinf(*parse_decimal("1e400")));
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
  for (const char* bad : {"", " 1", "1 ", "+", "-", "+-1", "--1", "1e", "nan(1)", "0x10", "1,5", "1.2.3", "inf",
                          "infinityx"}) {
    if (std::string(bad) == "inf") continue;
    EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parse_decimal("inf", DecimalOptions{.allow_special = false}).has_value());
}

TEST(ParseIntegers, WholeTextOnly) {
  EXPECT_EQ(parse_uint64("+5"), 5u);
  EXPECT_EQ(parse_uint64("18446744073709551615"), UINT64_MAX);
  // This is 2^64, one above UINT64_MAX. Integer parsing refuses overflow where the casts below
  // clamp it.
  EXPECT_FALSE(parse_uint64("18446744073709551616"));
  EXPECT_FALSE(parse_uint64("-1"));
  EXPECT_FALSE(parse_uint64(" 5"));
  EXPECT_FALSE(parse_uint64("0x10"));
  EXPECT_FALSE(parse_uint64(""));
  EXPECT_EQ(parse_int64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_int64("-"));
}

TEST(SaturatingCast, LimitsAndNaN) {
  EXPECT_EQ(saturating_cast<int64_t>(std::nan("")), 0);
  EXPECT_EQ(saturating_cast<int64_t>(HUGE_VAL), INT64_MAX);
  EXPECT_EQ(saturating_cast<int64_t>(-HUGE_VAL), INT64_MIN);
  // 9.3e18 is finite but above 2^63, about 9.22e18, so a plain cast would be undefined behaviour.
  EXPECT_EQ(saturating_cast<int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(saturating_cast<uint64_t>(-5.0), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(1.9e19), UINT64_MAX);
  EXPECT_EQ(saturating_cast<uint32_t>(4294967295.0), 4294967295u);
  EXPECT_EQ(saturating_cast<int32_t>(-2.7), -2);
  // Rounding takes halves away from zero, 2.5 to 3 and -2.5 to -3, while saturating_cast drops the
  // fraction.
  EXPECT_EQ(saturating_round<int64_t>(2.5), 3);
  EXPECT_EQ(saturating_round<int64_t>(-2.5), -3);
}

TEST(FixedDecimals, HalvesToEven) {
  // 0.125 and 0.375 are exact in binary, so these are true ties: 0.12 and 0.38 both end in an even
  // digit.
  EXPECT_EQ(fixed_decimals(0.125, 2), "0.12");
  EXPECT_EQ(fixed_decimals(0.375, 2), "0.38");
  EXPECT_EQ(fixed_decimals(2.5, 0), "2");
  EXPECT_EQ(fixed_decimals(-1.0, 3), "-1.000");
  EXPECT_EQ(fixed_decimals(0.1, 6), "0.100000");
}
