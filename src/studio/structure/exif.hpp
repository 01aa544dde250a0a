#pragma once
// The TIFF-structured EXIF data of a JPEG "APPn Exif" segment or a PNG eXIf
// chunk: make, model, software, the time taken with its offset, and GPS.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_reader.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

enum class TiffByteOrder { little, big };

struct TiffEntry {
  uint32_t count = 0;
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t value_offset = 0;  // from the start of the TIFF data
  bool operator==(const TiffEntry&) const = default;
};

// The usable entries of the IFD at `ifd_offset`, in order; entries whose value
// would lie beyond the data are left out. The next-IFD link is not followed.
std::vector<TiffEntry> tiff_ifd_entry(const core::ByteReader& tiff, TiffByteOrder order, uint64_t ifd_offset);

// Adds the exif.* fields the data holds, with ranges as file offsets
// (`file_offset` is where the TIFF data starts in the file). Never fails.
void exif_fields(const core::ByteReader& tiff, uint64_t file_offset, std::optional<uint32_t> part,
                 Structure& structure);

}  // namespace orv::studio
