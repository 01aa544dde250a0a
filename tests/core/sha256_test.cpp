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

TEST(Sha256, FileInPiecesMatchesWhole) {
  std::string path = ::testing::TempDir() + "/sha_piece.bin";
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(path, std::ios::binary) << data;
  auto r = sha256_file_hex(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, sha256_hex(data));
  std::remove(path.c_str());
  EXPECT_FALSE(sha256_file_hex(path).ok());
}

TEST(RandomBytes, Differ) {
  std::array<uint8_t, 16> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
}
