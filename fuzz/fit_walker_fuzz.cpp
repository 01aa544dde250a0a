// The FIT structure walker on any bytes: it must end, stay inside the buffer
// and keep its parts within the file and the part limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_reader.hpp"
#include "structure_checks.hpp"
#include "studio/structure/fit_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::studio::Structure s;
  s.format = "fit";
  auto result = orv::studio::fit_structure(s, orv::core::ByteReader(std::span<const uint8_t>(data, size)));
  (void)result;
  orv::fuzzing::check_structure(s);
  orv::fuzzing::check_ranges_within(s, size);
  return 0;
}
