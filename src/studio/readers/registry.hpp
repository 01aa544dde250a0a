#pragma once
// The readers of this build in their fixed order, the outside tools, and one
// lock over the caches every record assembly shares. Built once, shared by
// reference counting; only the caches ever change.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "studio/model/run.hpp"
#include "studio/readers/reader.hpp"
#include "studio/readers/tools.hpp"
#include "studio/structure/builder.hpp"

namespace orv::studio {

using ReaderList = std::vector<std::shared_ptr<const Reader>>;

// What the digest of a full path was made for; valid while size and time match.
struct DigestCacheEntry {
  uint64_t size = 0;
  std::optional<double> modified;
  std::string sha256;
  bool operator==(const DigestCacheEntry&) const = default;
};

// (digest, reader id, inputs fingerprint), compared byte for byte.
struct RunCacheKey {
  std::string sha256;
  std::string reader;
  std::string inputs;
  bool operator==(const RunCacheKey&) const = default;
  auto operator<=>(const RunCacheKey&) const = default;
};

using DigestCacheMap = std::map<std::string, DigestCacheEntry, std::less<>>;
using RunCacheMap = std::map<RunCacheKey, Run>;
using InProgressSet = std::set<std::string, std::less<>>;

struct ReaderRegistry {
  ReaderList readers;  // registry order
  Tools tools;

  // Guards the four caches and nothing else; held for one look-up, insert or
  // set change at a time, never while a file is read or a reader runs.
  // The caches never evict, and may change through a const registry.
  mutable std::mutex registry_lock;
  mutable DigestCacheMap digest_cache;     // full path -> (size, modified, digest)
  mutable StructureCacheMap structure_cache;  // "{digest}:{format}" -> structure
  mutable RunCacheMap run_cache;
  mutable InProgressSet in_progress;  // digests whose background worker runs

  // For build_structure.
  StructureCacheRef structure_cache_ref() const { return StructureCacheRef{registry_lock, structure_cache}; }
};

// Every reader of this build, in registry order: file, text, activity, image,
// media, imprints, pelk, geocode (those that are built).
ReaderList builtin_readers();

// The readers whose id is on the list, in their own order; an empty list keeps
// all of them, and ids that name no reader are ignored.
ReaderList filter_readers(ReaderList readers, const std::vector<std::string>& wanted);

// The built-in readers filtered by the built-in edition's reader list.
std::shared_ptr<ReaderRegistry> build_reader_registry(Tools tools);
// The same for a given reader list and edition list.
std::shared_ptr<ReaderRegistry> build_reader_registry(Tools tools, ReaderList readers,
                                                      const std::vector<std::string>& wanted);

// Each reader's info in order, then that of the pseudo reader "user".
std::vector<const ReaderInfo*> reader_infos(std::span<const std::shared_ptr<const Reader>> readers);
std::vector<const ReaderInfo*> reader_infos(const ReaderRegistry& registry);

}  // namespace orv::studio
