/*
 * Checks how the raw bytes of one field become an optional number or a trimmed text, with no file
 * or definition around them. A table runs little-endian bytes through decode_fit_field_value, a
 * second test covers byte order, and the last one covers fit_field_text. Each result depends only
 * on the arguments of its call, so the cases can be reordered or extended freely.
 */
#include "ingest/fit/field_value.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::ingest;

namespace {

// An empty want means no reading, whether the bytes hold the invalid value, are too few, or have a
// type without a number.
struct ValueCase {
  const char* label;
  uint8_t base_type;
  std::vector<uint8_t> bytes;  // little-endian as written
  std::optional<double> want;
};

}  // namespace

// One table for every base type: a plain value, the invalid value, a short field.
TEST(FitFieldValue, BaseTypesAndTheirInvalidValues) {
  // The z types turn the invalid rule round: 0xFF is nothing as uint8 but 255 as uint8z, where 0
  // is nothing instead. 2^63 - 1 needs 63 bits and a double holds 53, so it is expected as 2^63.
  const std::vector<ValueCase> cases = {
      {"enum", 0x00, {7}, 7},
      {"enum invalid", 0x00, {0xFF}, std::nullopt},
      {"sint8", 0x01, {0xFE}, -2},
      {"sint8 invalid", 0x01, {0x7F}, std::nullopt},
      {"sint8 min", 0x01, {0x80}, -128},
      {"uint8", 0x02, {0xFE}, 254},
      {"uint8 invalid", 0x02, {0xFF}, std::nullopt},
      {"uint8z", 0x0A, {0xFF}, 255},
      {"uint8z invalid", 0x0A, {0}, std::nullopt},
      {"byte", 0x0D, {0x10}, 16},
      {"byte invalid", 0x0D, {0xFF}, std::nullopt},
      {"sint16", 0x83, {0xFE, 0xFF}, -2},
      {"sint16 invalid", 0x83, {0xFF, 0x7F}, std::nullopt},
      {"uint16", 0x84, {0x34, 0x12}, 0x1234},
      {"uint16 invalid", 0x84, {0xFF, 0xFF}, std::nullopt},
      {"uint16z", 0x8B, {0xFF, 0xFF}, 65535},
      {"uint16z invalid", 0x8B, {0, 0}, std::nullopt},
      {"sint32", 0x85, {0x00, 0x00, 0x00, 0xC0}, -1073741824},
      {"sint32 invalid", 0x85, {0xFF, 0xFF, 0xFF, 0x7F}, std::nullopt},
      {"uint32", 0x86, {0x01, 0x00, 0x00, 0x80}, 2147483649.0},
      {"uint32 invalid", 0x86, {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"uint32z", 0x8C, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {"uint32z invalid", 0x8C, {0, 0, 0, 0}, std::nullopt},
      {"float32", 0x88, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
      {"float32 invalid", 0x88, {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"float32 infinity", 0x88, {0x00, 0x00, 0x80, 0x7F}, std::nullopt},
      {"float32 NaN", 0x88, {0x00, 0x00, 0xC0, 0x7F}, std::nullopt},
      {"float64", 0x89, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -2.5},
      {"float64 invalid", 0x89, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"sint64", 0x8E, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"sint64 invalid", 0x8E, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, std::nullopt},
      {"uint64", 0x8F, {1, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"uint64 rounds to the nearest double", 0x8F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       9223372036854775808.0},
      {"uint64 invalid", 0x8F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
      {"uint64z invalid", 0x90, {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"uint64z", 0x90, {2, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"string has no number", 0x07, {'4', '2', 0}, std::nullopt},
      {"unknown base type", 0x04, {1, 0}, std::nullopt},
      {"too short", 0x86, {1, 2, 3}, std::nullopt},
      {"empty", 0x02, {}, std::nullopt},
      {"array: only the first value", 0x84, {0x02, 0x00, 0xFF, 0xFF}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Comparing optionals keeps a missing value distinct from a value of 0.
    EXPECT_EQ(decode_fit_field_value(c.bytes, c.base_type, false), c.want);
  }
}

TEST(FitFieldValue, BigEndianReversesTheValueBytes) {
  std::vector<uint8_t> be = {0x12, 0x34};
  EXPECT_EQ(decode_fit_field_value(be, 0x84, true), 0x1234);
  EXPECT_EQ(decode_fit_field_value(be, 0x84, false), 0x3412);
  std::vector<uint8_t> neg = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(decode_fit_field_value(neg, 0x85, true), -2);
  // The invalid value is recognised after the bytes are put in order.
  std::vector<uint8_t> invalid = {0x7F, 0xFF};
  EXPECT_EQ(decode_fit_field_value(invalid, 0x83, true), std::nullopt);
  // In the other order the same bytes are 0xFF7F, an ordinary -129. Checking for the invalid value
  // before ordering would confuse the two.
  EXPECT_EQ(decode_fit_field_value(invalid, 0x83, false), -129);
}

TEST(FitFieldValue, TextStopsAtZeroAndIsTrimmed) {
  // The span takes its length from s.size(), so zeros inside the text reach the function instead
  // of ending it early.
  auto text = [](std::string s) {
    return fit_field_text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  // The explicit length of 13 keeps the zero and the text after it; a plain literal would stop at
  // the zero. The spaces on both sides of the name are removed as well.
  EXPECT_EQ(text(std::string("  Power \0junk", 13)), "Power");
  EXPECT_EQ(text("no zero"), "no zero");
  // A zero in first place gives an empty text, whatever follows.
  EXPECT_EQ(text(std::string("\0abc", 4)), "");
  EXPECT_EQ(text("a\xFF"), "a\xEF\xBF\xBD");  // invalid bytes become U+FFFD
}
