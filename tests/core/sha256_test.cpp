/*
 * Checks SHA-256 against known digests, that input fed in pieces gives the same digest as the
 * whole text, and that two random fills differ.
 */
#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

using namespace orv::core;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update(std::string_view("a"));
  h.update(std::string_view("bc"));
  EXPECT_EQ(to_hex(h.finish()), sha256_hex("abc"));
}

TEST(RandomBytes, Differ) {
  // Both arrays start as zeros, so a call that wrote nothing would leave them equal and fail.
  std::array<uint8_t, 16> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
}
