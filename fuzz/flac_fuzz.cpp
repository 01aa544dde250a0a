// Fuzz target: any bytes through the FLAC walker.
#include <cstddef>
#include <cstdint>

#include "studio/structure/flac.hpp"
#include "windowed_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzzing::walk_windowed(data, size, "flac", orv::studio::flac_structure);
  return 0;
}
