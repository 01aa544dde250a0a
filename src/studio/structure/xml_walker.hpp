#pragma once
// GPX, TCX and KML: a part for each element of the document's upper levels and
// for every point, placemark and coordinates element, and the fields the
// activity reader cites (creator, name, activity id, time, coordinates, and
// every point's position and time). One pass over the tokenizer's events; no
// element tree is built.
#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_reader.hpp"
#include "core/result.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

// The characters of a coordinates text that its field keeps.
inline constexpr size_t kXmlCoordinatesChars = 200;

// Fails only with "XML at byte {}: {}" when the tokenizer refuses the bytes;
// what was laid out before stays.
core::Result<void> xml_structure(Structure& structure, const core::ByteReader& bytes);

// The point element being read: what it said of its position and time so far.
struct PendingFix {
  std::optional<double> lat;
  FieldRange lat_range;
  std::optional<double> lon;
  FieldRange lon_range;
  std::optional<std::string> time;
  FieldRange time_range;
  std::optional<uint32_t> part;
};

// xml.fix when both coordinates are known, then xml.fix_time when the time is.
void xml_fix_fields(const PendingFix& fix, Structure& structure);

}  // namespace orv::studio
