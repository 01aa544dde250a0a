/*
 * Pins the exact text that the JSON writers produce and the input that the strict parser refuses.
 * The number tests fix how floats and integers are spelled, the writer tests fix member order,
 * layout and string escapes, and the parser tests cover duplicates, a byte-order mark and broken
 * input.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orv::core::Json;
using orv::core::OrderedJson;
using orv::core::json_float_text;
using orv::core::parse_json_strict;
using orv::core::write_json;
using orv::core::write_json_pretty;

TEST(JsonNumbers, FloatRule) {
  struct Case {
    double x;
    const char* text;
  };
  // Values from 0.00001 up to below 1e16 are written as plain decimals, with `.0` added to whole
  // numbers so that they stay floats; outside that range an exponent is used, with a plus sign
  // when positive. The digits are the fewest that read back to the same double, hence the long
  // form of 0.1 + 0.2.
  const Case cases[] = {
      {50.0, "50.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.00001, "0.00001"},
      {0.0000015, "1.5e-6"},
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {9007199254740992.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_float_text(c.x), c.text) << c.text;
  // JSON has no spelling for NaN or the infinities, so they become null.
  EXPECT_EQ(json_float_text(std::nan("")), "null");
  EXPECT_EQ(json_float_text(HUGE_VAL), "null");
  EXPECT_EQ(json_float_text(-HUGE_VAL), "null");
}

TEST(JsonWriter, IntegersStayPlain) {
  // `c` needs the full unsigned 64-bit range, and `d` keeps its `.0` although its value is whole.
  Json j = {{"a", 3}, {"b", -7}, {"c", UINT64_MAX}, {"d", 3.0}};
  EXPECT_EQ(write_json(j), R"({"a":3,"b":-7,"c":18446744073709551615,"d":3.0})");
}

TEST(JsonWriter, CompactSortedAndPrettyOrdered) {
  // `Json` sorts its members by name, while `OrderedJson` below keeps the order in which they were
  // added.
  Json sorted;
  sorted["zeta"] = 1;
  sorted["alpha"] = Json::array({1.5, nullptr, true});
  sorted["mid"] = Json::object();
  EXPECT_EQ(write_json(sorted), R"({"alpha":[1.5,null,true],"mid":{},"zeta":1})");

  OrderedJson ordered;
  ordered["zeta"] = 1;
  ordered["alpha"] = OrderedJson::array({1, 2});
  ordered["empty"] = OrderedJson::array();
  EXPECT_EQ(write_json_pretty(ordered),
            "{\n  \"zeta\": 1,\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"empty\": []\n}");
}

TEST(JsonWriter, Strings) {
  Json j = std::string("q\"b\\/\b\f\n\r\t\x01\x1f\x7f é€");
  EXPECT_EQ(write_json(j), "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é€\"");
  // Invalid UTF-8 is replaced, never thrown on: a lone continuation byte, a cut sequence,
  // an overlong form and an encoded surrogate.
  Json bad = std::string("a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80");
  // The number of replacement characters differs: one for the lone byte, one for the whole cut
  // sequence, two for the overlong form and three for the surrogate.
  EXPECT_EQ(write_json(bad), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonStrict, RefusesDuplicatesAndBom) {
  auto ok = parse_json_strict(R"({"b":1,"a":{"x":[1,2,{"y":null}]}})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  // Member `b` still stands before `a`, so the strict parser keeps the order of the input.
  EXPECT_EQ(write_json(*ok), R"({"b":1,"a":{"x":[1,2,{"y":null}]}})");

  // The duplicate sits in a nested object, so the check has to reach every level and not just the
  // outermost one.
  auto dup = parse_json_strict(R"({"a":1,"b":{"c":1,"c":2}})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate member `c`");

  auto bom = parse_json_strict("\xEF\xBB\xBF{}");
  ASSERT_FALSE(bom.ok());
  EXPECT_EQ(bom.error(), "a byte-order mark is not allowed");

  // Cut input, empty input and anything after the first complete value are refused.
  EXPECT_FALSE(parse_json_strict("{\"a\":").ok());
  EXPECT_FALSE(parse_json_strict("").ok());
  EXPECT_FALSE(parse_json_strict("[1] 2").ok());
}
