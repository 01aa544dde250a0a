// Fuzz target: any bytes as the TIFF data of an EXIF block, then the image reader.
#include <cstddef>
#include <cstdint>

#include "studio/readers/image_reader.hpp"
#include "studio/structure/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kAt = 10;  // as after a JPEG APP1 header
  orv::studio::Structure s;
  s.format = "jpeg";
  orv::studio::exif_fields(orv::core::ByteReader(std::span<const uint8_t>(data, size)), kAt, 0u, s);
  for (const auto& f : s.fields)
    for (const auto& r : f.ranges)
      if (r.start < kAt || r.start > r.end || r.end > kAt + size) __builtin_trap();
  orv::studio::read_image_structure(s);
  return 0;
}
