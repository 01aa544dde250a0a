/*
 * Offers SHA-256 both in one call and piece by piece, with the OpenSSL context hidden behind a
 * private type so that includers need no OpenSSL headers.
 */
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orv::core {

using Digest256 = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  // Defined where Impl is complete, which unique_ptr needs to delete it.
  ~Sha256();
  // Deleting the copy also leaves the class without a move, so impl_ is not emptied by one.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  void update(std::span<const uint8_t> bytes);
  Digest256 finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest256 sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// Lower-case hex of the bytes.
std::string to_hex(std::span<const uint8_t> bytes);
// Cryptographically strong random bytes.
void random_bytes(std::span<uint8_t> out);

}  // namespace orv::core
