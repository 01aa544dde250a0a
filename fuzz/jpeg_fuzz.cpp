// Fuzz target: any bytes through the JPEG walker and the image reader.
#include <cstddef>
#include <cstdint>

#include "structure_checks.hpp"
#include "studio/readers/image_reader.hpp"
#include "studio/structure/jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::studio::Structure s;
  s.format = "jpeg";
  auto result = orv::studio::jpeg_structure(s, orv::core::ByteReader(std::span<const uint8_t>(data, size)));
  if (!result) s.note = result.error();
  orv::fuzzing::check_ranges_within(s, size);
  orv::studio::read_image_structure(s);
  return 0;
}
