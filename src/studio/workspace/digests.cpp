#include "studio/workspace/digests.hpp"

#include <mutex>

#include "core/sha256.hpp"
#include "platform/file_digest.hpp"
#include "platform/files.hpp"
#include "studio/readers/registry.hpp"

namespace orv::studio {

core::Result<std::string> file_sha256(const ReaderRegistry& registry, const std::string& full_path,
                                      const FileEntry& entry) {
  {
    std::lock_guard lock(registry.registry_lock);
    auto it = registry.digest_cache.find(full_path);
    if (it != registry.digest_cache.end() && it->second.size == entry.size && it->second.modified == entry.modified)
      return it->second.sha256;
  }
  // Hashed outside the lock: two threads may hash one file at once, and the
  // later store wins with the same digest.
  // The path was confined by its caller; what is opened must still be that file.
  auto file = platform::OpenFile::open_canonical(full_path);
  if (!file) return core::err(file.error());
  auto digest = platform::sha256_file_hex(*file, full_path);
  if (!digest) return core::err(digest.error());
  {
    std::lock_guard lock(registry.registry_lock);
    registry.digest_cache.insert_or_assign(full_path, DigestCacheEntry{entry.size, entry.modified, *digest});
  }
  return digest;
}

}  // namespace orv::studio
