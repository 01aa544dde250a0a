/*
 * Hashes a file piece by piece, so large files need no large buffer; the path overload opens the
 * file and passes it on.
 */
#include "platform/file_digest.hpp"

#include "core/sha256.hpp"

namespace orv::platform {

core::Result<std::string> sha256_file_hex(const std::string& path) {
  auto file = OpenFile::open(path);
  if (!file) return core::err(file.error());
  return sha256_file_hex(*file, path);
}

core::Result<std::string> sha256_file_hex(const OpenFile& file, const std::string& path) {
  core::Sha256 h;
  constexpr uint64_t piece = 1 << 20;
  for (uint64_t off = 0;; off += piece) {
    auto bytes = file.read_at(off, piece);
    if (!bytes) return core::err(path + ": " + bytes.error());
    h.update(*bytes);
    // A short piece marks the end; a file of exactly 1 MiB needs a second, empty read.
    if (bytes->size() < piece) break;
  }
  return core::to_hex(h.finish());
}

}  // namespace orv::platform
