/*
 * Compares the digest of a file on disk with that of the same bytes in memory, and checks that a
 * missing file gives an error.
 */
#include "platform/file_digest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/sha256.hpp"

using namespace orv::platform;
using orv::core::sha256_hex;

TEST(FileDigest, FileInPiecesMatchesWhole) {
  std::string path = ::testing::TempDir() + "/sha_piece.bin";
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, out of step with power-of-two pieces, so swapped pieces
  // would change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(path, std::ios::binary) << data;
  auto r = sha256_file_hex(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, sha256_hex(data));
  std::remove(path.c_str());
  EXPECT_FALSE(sha256_file_hex(path).ok());
}
