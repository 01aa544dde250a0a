/*
 * Reads integers, floats and sub-ranges from small byte arrays in both byte orders, and checks
 * that a read reaching past the end gives an empty result instead of a value.
 */
#include "core/byte_reader.hpp"

#include <gtest/gtest.h>

using orv::core::ByteReader;

TEST(ByteReader, BoundsAndEndianness) {
  const uint8_t raw[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader r{std::span<const uint8_t>(raw)};
  EXPECT_EQ(r.u16le(0), 0x0201);
  EXPECT_EQ(r.u16be(0), 0x0102);
  EXPECT_EQ(r.u24be(1), 0x020304u);
  // Bytes 5 to 8 are the last four of nine, so this read just fits and the next one, a byte
  // further on, does not.
  EXPECT_EQ(r.u32be(5), 0x06070809u);
  EXPECT_FALSE(r.u32be(6));
  EXPECT_EQ(r.u64le(1), 0x0908070605040302ull);
  EXPECT_FALSE(r.u64le(2));
  EXPECT_FALSE(r.u8(9));
  // An empty range may begin right at the end, but not beyond it.
  EXPECT_TRUE(r.has(9, 0));
  EXPECT_FALSE(r.has(10, 0));
  // Offsets near the top of the range must not wrap around.
  EXPECT_FALSE(r.has(UINT64_MAX, 2));
  EXPECT_FALSE(r.has(2, UINT64_MAX));
  // Computed in 64 bits, this start plus 4 would wrap to 2 and look valid.
  EXPECT_FALSE(r.bytes(UINT64_MAX - 1, 4));
  EXPECT_FALSE(r.uint_be_n(0, 9));  // integer fields over 8 bytes are refused
  EXPECT_EQ(r.uint_be_n(0, 3), 0x010203u);
  EXPECT_EQ(r.uint_le_n(0, 3), 0x030201u);
  // The part counts from its own start and keeps its own end: index 0 is the parent's byte 2, and
  // index 3 is refused although the parent goes on.
  auto sub = r.sub(2, 3);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->size(), 3u);
  EXPECT_EQ(sub->u8(0), 3);
  EXPECT_FALSE(sub->u8(3));
}

TEST(ByteReader, Floats) {
  const uint8_t be[] = {0x40, 0x49, 0x0f, 0xdb};
  ByteReader r{std::span<const uint8_t>(be)};
  EXPECT_FLOAT_EQ(*r.f32be(0), 3.14159274f);
}
