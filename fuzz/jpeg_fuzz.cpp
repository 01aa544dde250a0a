// Fuzz target: any bytes through the JPEG walker and the image reader.
#include <cstddef>
#include <cstdint>

#include "studio/readers/image_reader.hpp"
#include "studio/structure/jpeg.hpp"

namespace {

// Every part and field must lie inside the bytes it was read from.
void check_ranges(const orv::studio::Structure& s, uint64_t size) {
  for (const auto& p : s.parts)
    if (p.start > p.end || p.end > size) __builtin_trap();
  for (const auto& f : s.fields)
    for (const auto& r : f.ranges)
      if (r.start > r.end || r.end > size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::studio::Structure s;
  s.format = "jpeg";
  auto result = orv::studio::jpeg_structure(s, orv::core::ByteReader(std::span<const uint8_t>(data, size)));
  if (!result) s.note = result.error();
  check_ranges(s, size);
  orv::studio::read_image_structure(s);
  return 0;
}
