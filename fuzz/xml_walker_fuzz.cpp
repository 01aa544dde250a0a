// The XML structure walker (GPX, TCX and KML files) on any bytes: it must end,
// stay inside the buffer and keep its parts within the file and the part limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_reader.hpp"
#include "structure_checks.hpp"
#include "studio/structure/xml_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* format : {"gpx", "tcx", "kml"}) {
    orv::studio::Structure s;
    s.format = format;
    auto result = orv::studio::xml_structure(s, orv::core::ByteReader(std::span<const uint8_t>(data, size)));
    if (!result) s.note = result.error();
    orv::fuzzing::check_structure(s);
    orv::fuzzing::check_ranges_within(s, size);
  }
  return 0;
}
