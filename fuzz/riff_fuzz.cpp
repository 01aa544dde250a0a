// Fuzz target: any bytes through the RIFF walker.
#include <cstddef>
#include <cstdint>

#include "studio/structure/riff.hpp"
#include "windowed_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzzing::walk_windowed(data, size, "wav", orv::studio::riff_structure);
  return 0;
}
