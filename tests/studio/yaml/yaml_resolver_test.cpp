/*
 * Checks how plain scalars get their type, using one table of spellings from three sides. The
 * resolver is called directly, then through the parser, and then the emitter must quote just those
 * texts that the resolver would give another type. A new row is thus tested on all three paths at
 * once. The remaining tests check the numbers and booleans that the typed accessors draw from such
 * scalars.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "studio/yaml/yaml_emit.hpp"
#include "studio/yaml/yaml_read.hpp"
#include "studio/yaml/yaml_tree.hpp"

namespace orv::studio {
namespace {

using T = YamlScalarType;

struct ResolverCase {
  const char* text;
  YamlScalarType type;
};

// Only three spellings of null and of each boolean count, so nULL and tRUE are texts, as are yes,
// no, on and off. A prefix needs at least one digit and only digits of its base: 0x, 0o8 and 0b2
// are texts. Leading zeros still make an integer, and a float may lack digits on one side of its
// point, but not on both.
const ResolverCase kResolverCases[] = {
    {"", T::null},        {"~", T::null},          {"null", T::null},       {"Null", T::null},
    {"NULL", T::null},    {"nULL", T::text},       {"true", T::boolean},    {"True", T::boolean},
    {"TRUE", T::boolean}, {"false", T::boolean},   {"False", T::boolean},   {"FALSE", T::boolean},
    {"tRUE", T::text},    {"yes", T::text},        {"Yes", T::text},        {"no", T::text},
    {"on", T::text},      {"off", T::text},        {"y", T::text},          {"0", T::integer},
    {"42", T::integer},   {"-7", T::integer},      {"+7", T::integer},      {"0123", T::integer},
    {"0x1F", T::integer}, {"0xff", T::integer},    {"-0x10", T::integer},   {"0o17", T::integer},
    {"0o8", T::text},     {"0b101", T::integer},   {"0b2", T::text},        {"0x", T::text},
    {"1_000", T::text},   {"1.5", T::floating},    {"-1.5", T::floating},   {"1.", T::floating},
    {".5", T::floating},  {"1e5", T::floating},    {"1E-5", T::floating},   {"2.5e+3", T::floating},
    {"1e", T::text},      {".", T::text},          {"-", T::text},          {"+", T::text},
    {".inf", T::floating}, {".Inf", T::floating},  {".INF", T::floating},   {"-.inf", T::floating},
    {"+.inf", T::floating}, {".iNf", T::text},     {"inf", T::text},        {".nan", T::floating},
    {".NaN", T::floating}, {".NAN", T::floating},  {"nan", T::text},        {"1.2.3", T::text},
    {"0.1.0 (standard)", T::text}, {"12:30", T::text}, {"studio:file.sha256", T::text},
};

TEST(YamlResolverTest, PlainScalarsResolveByTheOneList) {
  for (const auto& c : kResolverCases) {
    EXPECT_EQ(resolve_plain_scalar(c.text), c.type) << '"' << c.text << '"';
  }
}

TEST(YamlResolverTest, ReaderAppliesTheResolverToPlainScalarsOnly) {
  // The empty spelling is skipped as well, and checked after the loop through a key with no value.
  for (const auto& c : kResolverCases) {
    // A lone dash there would start a sequence: not a scalar at all.
    if (std::string_view(c.text).empty() || std::string_view(c.text) == "-") continue;
    auto plain = parse_yaml_document(std::string("k: ") + c.text + "\n");
    ASSERT_TRUE(plain) << c.text << ": " << plain.error();
    EXPECT_EQ((*plain)->find("k")->type(), c.type) << c.text;
    // Quoted, every one of them is a text with the same characters.
    for (const char* quote : {"'", "\""}) {
      // No row holds a quote or a backslash, so the text can be wrapped in either kind of quotes
      // without escaping.
      auto quoted = parse_yaml_document(std::string("k: ") + quote + c.text + quote + "\n");
      ASSERT_TRUE(quoted) << c.text;
      const YamlNode* k = (*quoted)->find("k");
      EXPECT_TRUE(k->is_text()) << quote << c.text;
      EXPECT_EQ(k->text(), c.text);
    }
  }
  auto empty = parse_yaml_document("k:\nblock: |\n  true\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->find("k")->is_null());
  // A literal block is a text whatever it spells, and its final line break belongs to the value.
  EXPECT_EQ((*empty)->find("block")->as_text(), "true\n");
}

TEST(YamlResolverTest, EmitterQuotesExactlyWhatReadsBackAsAnotherType) {
  for (const auto& c : kResolverCases) {
    auto tree = YamlNode::mapping();
    tree->set("k", yaml_text(c.text));
    auto text = emit_yaml(*tree);
    ASSERT_TRUE(text) << text.error();
    auto back = parse_yaml_document(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_TRUE((*back)->find("k")->is_text()) << *text;
    EXPECT_EQ((*back)->find("k")->text(), c.text) << *text;
    // Looks for the single-quoted form exactly, so for a row of another type, such as 0123, double
    // quotes would fail too. For the text rows other than the dash, the same flag shows that no
    // needless quotes are added.
    bool quoted = *text == std::string("k: '") + c.text + "'\n";
    // libyaml itself quotes a lone dash, which plain would make a sequence.
    if (std::string_view(c.text) != "-") {
      EXPECT_EQ(quoted, c.type != T::text) << *text;
    }
  }
  EXPECT_TRUE(yaml_text_reads_as_other("0123"));
  EXPECT_TRUE(yaml_text_reads_as_other("007"));
  EXPECT_FALSE(yaml_text_reads_as_other("0x"));
}

// Leading zeros do not make a prefix: 012 is twelve, 0123 one hundred and twenty-three.
TEST(YamlResolverTest, DecimalIntegersWithLeadingZeros) {
  auto doc = parse_yaml_document("a: 012\nb: -0123\nc: 00\nd: 0099999999999999999\n");
  ASSERT_TRUE(doc) << doc.error();
  // Read as octal, 012 would be ten. The sign and the zeros are handled together in -0123, and d
  // shows that leading zeros do not use up the range of the integer.
  EXPECT_EQ((*doc)->find("a")->as_integer(), 12);
  EXPECT_EQ((*doc)->find("b")->as_integer(), -123);
  EXPECT_EQ((*doc)->find("c")->as_integer(), 0);
  EXPECT_EQ((*doc)->find("d")->as_integer(), 99999999999999999);
}

TEST(YamlResolverTest, ValuesOfIntegersAndFloats) {
  auto doc = parse_yaml_document(
      "a: 0x1F\nb: -0o17\nc: 0b101\nd: 9223372036854775807\ne: -9223372036854775808\n"
      "f: 9223372036854775808\ng: 1.\nh: .5\ni: -.inf\nj: .NaN\nk: 2.5e+3\nl: true\nm: False\n");
  ASSERT_TRUE(doc) << doc.error();
  // A reference into the tree that doc owns, so it is valid only while doc lives.
  const YamlNode& d = **doc;
  EXPECT_EQ(d.find("a")->as_integer(), 31);
  // The sign applies to the whole prefixed number: 0o17 is 8 + 7 = 15, hence -15.
  EXPECT_EQ(d.find("b")->as_integer(), -15);
  EXPECT_EQ(d.find("c")->as_integer(), 5);
  EXPECT_EQ(d.find("d")->as_integer(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(d.find("e")->as_integer(), std::numeric_limits<int64_t>::min());
  // One above the largest int64_t, f still resolves to a number but as_integer gives no value
  // instead of wrapping. as_double can give it, because 2 to the power of 63 is exact in a double.
  EXPECT_EQ(d.find("f")->as_integer(), std::nullopt);
  EXPECT_EQ(d.find("f")->as_double(), 9223372036854775808.0);
  EXPECT_EQ(d.find("g")->as_double(), 1.0);
  EXPECT_EQ(d.find("h")->as_double(), 0.5);
  EXPECT_EQ(d.find("i")->as_double(), -std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(*d.find("j")->as_double()));
  EXPECT_EQ(d.find("k")->as_double(), 2500.0);
  EXPECT_EQ(d.find("l")->as_bool(), true);
  EXPECT_EQ(d.find("m")->as_bool(), false);
  // The accessors do not convert: a boolean gives no text, even though it was written as one.
  EXPECT_EQ(d.find("l")->as_text(), std::nullopt);
}

}  // namespace
}  // namespace orv::studio
