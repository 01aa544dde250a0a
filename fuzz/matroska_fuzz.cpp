// Fuzz target: any bytes through the Matroska walker.
#include <cstddef>
#include <cstdint>

#include "studio/structure/matroska.hpp"
#include "windowed_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzzing::walk_windowed(data, size, "mkv", orv::studio::matroska_structure);
  return 0;
}
