#include "core/utf8.hpp"

#include <gtest/gtest.h>

using namespace orv::core;

TEST(Utf8, LossyReplacesMaximalSubparts) {
  // The Unicode best-practice examples: one U+FFFD per maximal ill-formed subsequence.
  EXPECT_EQ(decode_utf8_lossy("a\xF1\x80\x80" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_utf8_lossy("\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A");
  EXPECT_EQ(decode_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8_lossy("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8_lossy("ok é 😀"), "ok é 😀");
}

TEST(Utf8, CheckTellsIncompleteFromInvalid) {
  EXPECT_EQ(check_utf8("abc").status, Utf8Status::valid);
  auto cut = check_utf8("ab\xE2\x82");
  EXPECT_EQ(cut.status, Utf8Status::incomplete_at_end);
  EXPECT_EQ(cut.error_offset, 2u);
  auto bad = check_utf8("ab\xE2\x28\xA1");
  EXPECT_EQ(bad.status, Utf8Status::invalid);
  EXPECT_EQ(bad.error_offset, 2u);
  EXPECT_EQ(check_utf8("\xFF").status, Utf8Status::invalid);
}

TEST(Utf8, TrimWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\n abc \r"), "abc");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(Utf8, FullLowerCase) {
  EXPECT_EQ(to_lower_full("ALPHA"), "alpha");
  EXPECT_EQ(to_lower_full("\xC4\xB0x"), "i\xCC\x87x");  // İ -> i + combining dot
  EXPECT_EQ(to_lower_full("ÄÖÜ"), "äöü");
}

TEST(Utf8, EscapeControlsForTheTerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain café 😀 \\x1b stays", "plain café 😀 \\x1b stays"},
      {"\x1b[2Jgone", "\\x1b[2Jgone"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("nul\0bell\x07" "del\x7F", 13), "nul\\x00bell\\x07del\\x7f"},
      // C1 as code points, in UTF-8: U+0085 (next line) and U+009B (CSI).
      {"x\xC2\x85y\xC2\x9B" "2J", "x\\u0085y\\u009b2J"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
      // Bytes that are not UTF-8, a lone 8-bit CSI among them, are shown as bytes.
      {"raw\x9B" "2J\xE2\x82", "raw\\x9b2J\\xe2\\x82"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
}

TEST(Utf8, SplitsAtRunsOfWhiteSpaceAndTrimsTheStart) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(""), V{});
  EXPECT_EQ(split_white_space(" \t "), V{});
  EXPECT_EQ(split_white_space("10 50"), (V{"10", "50"}));
  // U+00A0 and U+3000 are White_Space too; U+200B is not.
  EXPECT_EQ(split_white_space("\xC2\xA0" "a\xE3\x80\x80\xE3\x80\x80" "b\xE2\x80\x8B" "c "), (V{"a", "b\xE2\x80\x8B" "c"}));
  EXPECT_EQ(trim_leading_white_space("\xC2\xA0 x y "), "x y ");
  EXPECT_EQ(trim_leading_white_space(" \n"), "");
}
