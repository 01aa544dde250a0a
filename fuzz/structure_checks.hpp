#pragma once
// What every walked structure must keep, whatever the bytes: shared by the fuzz targets.
#include <cstdint>
#include <cstdlib>

#include "studio/structure/structure.hpp"

namespace orv::fuzzing {

// Ids in order, parents earlier, ranges forward, fields in existing parts, the part limit kept.
inline void check_structure(const studio::Structure& s) {
  if (s.parts.size() > studio::kStructurePartLimit) std::abort();
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const auto& p = s.parts[i];
    if (p.id != i || (p.parent && *p.parent >= p.id) || p.end < p.start) std::abort();
  }
  for (const auto& f : s.fields)
    if (f.part && *f.part >= s.parts.size()) std::abort();
}

// Every part and field range lies inside the bytes that were walked.
inline void check_ranges_within(const studio::Structure& s, uint64_t size) {
  for (const auto& p : s.parts)
    if (p.start > p.end || p.end > size) std::abort();
  for (const auto& f : s.fields)
    for (const auto& r : f.ranges)
      if (r.start > r.end || r.end > size) std::abort();
}

}  // namespace orv::fuzzing
