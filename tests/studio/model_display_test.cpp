#include "studio/model/display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orv::studio {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  double x;
  std::string text;
};

TEST(NumberText, Table) {
  const NumberCase cases[] = {
      {3, "3"},
      {42, "42"},
      {-0.0, "-0"},
      {0, "0"},
      {1.5, "1.5"},
      {999999999999999, "999999999999999"},  // whole and below 1e15: every digit
      {-999999999999999, "-999999999999999"},
      {1e15, "1000000000000000"},            // the bound is strict: nine-digit rounding
      {1234567890123456, "1234567890000000"},
      {0.1 + 0.2, "0.3"},
      {2.5e-7, "0.00000025"},
      {123456.123456789, "123456.123"},
      {-123456.123456789, "-123456.123"},
      {0.000123456789, "0.000123456789"},
      {100000000.5, "100000001"},  // an exact half goes away from zero
      {-100000000.5, "-100000001"},
      {1e23, "100000000000000000000000"},
      {1.7976931348623157e308, "179769313" + std::string(300, '0')},
      {1e-310, "0." + std::string(309, '0') + "1"},
      {std::nan(""), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << c.x;
}

TEST(RoundSignificant, TinyNumbersStayFinite) {
  // Subnormals: the scale 10^(8-e) overflows, so x is left as it is, never NaN.
  for (double x : {1e-310, -1e-310, 5e-324, std::numeric_limits<double>::denorm_min(), 2.2e-308}) {
    double r = round_significant(x);
    EXPECT_FALSE(std::isnan(r)) << x;
    EXPECT_EQ(r, x) << x;
  }
  EXPECT_EQ(round_significant(1.23456789012e-300), 1.23456789e-300);
  // 10^(8-e) is still finite down to e = -300.
  EXPECT_EQ(round_significant(std::numeric_limits<double>::min()), std::numeric_limits<double>::min());
}

TEST(RoundSignificant, LargeNumbersKeepNoExtraDigits) {
  // Dividing by 10^(e-8) keeps the nine digits exact where multiplying by the
  // inexact 10^(8-e) leaves a stray last digit (2.6522768199999997e17 and the like).
  const double cases[][2] = {
      {2.652276819747e17, 2.65227682e17},
      {3.0914782892e19, 3.09147829e19},
      {9.88710338041e19, 9.88710338e19},
      {1.844736280968e23, 1.84473628e23},
      {9.112847118503e24, 9.11284712e24},
      {-9.112847118503e24, -9.11284712e24},
      {1e23, 1e23},
      {1.7976931348623157e308, 1.79769313e308},
      {123456789.4, 123456789},
  };
  for (const auto& c : cases) EXPECT_EQ(round_significant(c[0]), c[1]) << c[0];
  EXPECT_EQ(number_text(50015895044570.5), "50015895000000");
  EXPECT_EQ(number_text(2.652276819747e17), "265227682000000000");
}

TEST(RoundSignificant, SpecialValuesStay) {
  EXPECT_EQ(round_significant(0.0), 0.0);
  EXPECT_TRUE(std::signbit(round_significant(-0.0)));
  EXPECT_EQ(round_significant(kInf), kInf);
  EXPECT_EQ(round_significant(-kInf), -kInf);
  EXPECT_TRUE(std::isnan(round_significant(std::nan(""))));
}

struct DisplayCase {
  Value value;
  std::string text;
};

TEST(ValueDisplayText, EveryVariant) {
  const DisplayCase cases[] = {
      {TextValue{"hello world"}, "hello world"},
      {TextValue{""}, ""},
      {TimeValue{0.25, "1970-01-01T00:00:00.250Z"}, "1970-01-01T00:00:00.250Z"},
      {NumberValue{3, "1"}, "3"},
      {NumberValue{3, "s"}, "3 s"},
      {NumberValue{3, std::nullopt}, "3"},
      {NumberValue{1500, "byte"}, "1500 byte"},
      {NumberValue{0.1 + 0.2, "m"}, "0.3 m"},
      {NumberValue{std::nan(""), "Hz"}, "NaN Hz"},
      {BandValue{3.5, 4.25, "s"}, "[3.5, 4.25] s"},
      {BandValue{1, 2, std::nullopt}, "[1, 2]"},
      {BandValue{1, 2, "1"}, "[1, 2]"},
      {BandValue{-kInf, 123456.123456789, "s"}, "[-inf, 123456.123] s"},
      {PointValue{52.52, 13.405}, "52.520000, 13.405000"},
      {PointValue{-33.8688, 151.2093}, "-33.868800, 151.209300"},
      {BboxValue{47, 8, 48, 9.5}, "S 47.00000 W 8.00000 N 48.00000 E 9.50000"},
      {ListValue{{}}, ""},
      {ListValue{{"only"}}, "only"},
      {ListValue{{"a", "b", "c"}}, "a; b; c"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_display_text(c.value), c.text) << value_type_name(c.value);
}

TEST(ValueDisplayText, FixedDecimalsRoundExactBinaryTiesToEven) {
  // 1/128 and 3/128 are exact halves at the seventh decimal; 1/64 and 3/64 at the sixth.
  EXPECT_EQ(value_display_text(PointValue{0.0078125, 0.0234375}), "0.007812, 0.023438");
  EXPECT_EQ(value_display_text(PointValue{-0.0078125, -0.0234375}), "-0.007812, -0.023438");
  EXPECT_EQ(value_display_text(BboxValue{0.015625, 0.046875, -0.015625, 90.046875}),
            "S 0.01562 W 0.04688 N -0.01562 E 90.04688");
  // Not ties: 52.5000005 is held a little below the half, 0.0000015 a little above.
  EXPECT_EQ(value_display_text(PointValue{52.5000005, 0.0000015}), "52.500000, 0.000002");
}

}  // namespace
}  // namespace orv::studio
