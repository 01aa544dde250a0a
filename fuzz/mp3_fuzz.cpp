// Fuzz target: any bytes through the MP3 walker.
#include <cstddef>
#include <cstdint>

#include "studio/structure/mp3.hpp"
#include "windowed_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzzing::walk_windowed(data, size, "mp3", orv::studio::mp3_structure);
  return 0;
}
