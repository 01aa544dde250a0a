// The FIT structure walker on any bytes: it must end, stay inside the buffer
// and keep its parts within the file and the part limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_reader.hpp"
#include "studio/structure/fit_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::studio::Structure s;
  s.format = "fit";
  auto result = orv::studio::fit_structure(s, orv::core::ByteReader(std::span<const uint8_t>(data, size)));
  (void)result;
  if (s.parts.size() > orv::studio::kStructurePartLimit) __builtin_trap();
  for (const auto& p : s.parts) {
    if (p.start > p.end || p.end > size) __builtin_trap();
    if (p.parent && *p.parent >= p.id) __builtin_trap();
  }
  for (const auto& f : s.fields) {
    for (const auto& r : f.ranges)
      if (r.start > r.end || r.end > size) __builtin_trap();
    if (f.part && *f.part >= s.parts.size()) __builtin_trap();
  }
  return 0;
}
