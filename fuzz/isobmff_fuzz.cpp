// Fuzz target: any bytes through the ISO base media walker, under the file part.
#include <cstddef>
#include <cstdint>

#include "studio/structure/isobmff.hpp"
#include "windowed_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzzing::walk_windowed(data, size, "mp4", orv::studio::isobmff_file_structure, true);
  return 0;
}
