/*
 * Turns a TIFF block with EXIF data into exif.* fields of a Structure. exif_fields takes the byte
 * order and the offset of IFD0 from the header, adds the camera texts while it walks IFD0, and
 * only notes where the two sub-IFDs lie, so that they are read afterwards. All three walks go
 * through tiff_ifd_entry, which does the bounds checks on the entries. Offsets count from the
 * start of the TIFF data until file_range turns them into file offsets for a field.
 */
#include "studio/structure/exif.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace orv::studio {

namespace {

constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTagMake = 0x010F;
constexpr uint16_t kTagModel = 0x0110;
constexpr uint16_t kTagSoftware = 0x0131;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr uint16_t kTagDateTimeDigitized = 0x9004;
constexpr uint16_t kTagOffsetTimeOriginal = 0x9011;

// Bytes per unit, indexed by the TIFF type number. Type 0 and numbers above 12 give 0, so
// tiff_ifd_entry keeps such an entry as an inline value of no length.
uint64_t unit_size(uint16_t type) {
  static constexpr std::array<uint8_t, 13> sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < sizes.size() ? sizes[type] : 0;
}

std::optional<uint16_t> read_u16(const core::ByteReader& b, TiffByteOrder order, uint64_t at) {
  return order == TiffByteOrder::little ? b.u16le(at) : b.u16be(at);
}
std::optional<uint32_t> read_u32(const core::ByteReader& b, TiffByteOrder order, uint64_t at) {
  return order == TiffByteOrder::little ? b.u32le(at) : b.u32be(at);
}

// A range of the TIFF data as file offsets, cut at the end of the data.
FieldRange file_range(const core::ByteReader& tiff, uint64_t file_offset, uint64_t at, uint64_t length) {
  // Both steps compare before they add, so a huge length cannot wrap. With 100 bytes of data, at
  // 90 and length 20 give 90 to 100, and at 120 gives the empty range 100 to 100.
  uint64_t start = at > tiff.size() ? tiff.size() : at;
  uint64_t end = length > tiff.size() - start ? tiff.size() : start + length;
  return FieldRange{file_offset + start, file_offset + end};
}

void add_text_field(Structure& s, std::string name, const core::ByteReader& tiff, uint64_t file_offset,
                    const TiffEntry& e, std::optional<uint32_t> part) {
  // The number is 0 because the content is the text. The range spans the entry's full count,
  // whatever trimmed_text_field returns.
  add_field(s, std::move(name), 0, {file_range(tiff, file_offset, e.value_offset, e.count)},
            trimmed_text_field(tiff, e.value_offset, e.count), part);
}

void read_exif_ifd(const core::ByteReader& tiff, TiffByteOrder order, uint64_t ifd, uint64_t file_offset,
                   std::optional<uint32_t> part, Structure& s) {
  for (const auto& e : tiff_ifd_entry(tiff, order, ifd)) {
    if (e.type != kTypeAscii) continue;
    if (e.tag == kTagDateTimeOriginal || e.tag == kTagDateTimeDigitized) {
      // The first of the two wins, and a later EXIF block adds none.
      if (s.find_field("exif.datetime_original") == nullptr)
        add_text_field(s, "exif.datetime_original", tiff, file_offset, e, part);
    } else if (e.tag == kTagOffsetTimeOriginal) {
      add_text_field(s, "exif.offset_time_original", tiff, file_offset, e, part);
    }
  }
}

// Degrees, minutes and seconds as three unsigned rationals.
std::optional<double> read_degrees(const core::ByteReader& tiff, TiffByteOrder order, uint64_t at) {
  // Three pairs of 4-byte numbers, 3 * 8 = 24 bytes, must be there as a whole.
  if (!tiff.has(at, 24)) return std::nullopt;
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    auto num = read_u32(tiff, order, at + 8 * i);
    auto den = read_u32(tiff, order, at + 8 * i + 4);
    if (!num || !den) return std::nullopt;
    // A zero denominator is read as 1, so 0/0 gives 0 and not NaN. The parts 51/1, 30/1 and 0/0
    // add up to 51 + 30/60 + 0 = 51.5.
    parts[i] = static_cast<double>(*num) / static_cast<double>(*den == 0 ? 1 : *den);
  }
  return parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
}

void read_gps_ifd(const core::ByteReader& tiff, TiffByteOrder order, uint64_t ifd, uint64_t file_offset,
                  std::optional<uint32_t> part, Structure& s) {
  std::optional<uint64_t> at[5];  // value offsets of tags 1 to 4
  // The array is indexed by tag, so slot 0 stays empty. Of a repeated tag the first entry counts.
  for (const auto& e : tiff_ifd_entry(tiff, order, ifd))
    if (e.tag >= 1 && e.tag <= 4 && !at[e.tag]) at[e.tag] = e.value_offset;
  // Tags 1 and 3 hold the hemisphere letters, 2 and 4 the angles. A position needs all four,
  // because without a letter its sign would be unknown.
  if (!at[1] || !at[2] || !at[3] || !at[4]) return;
  auto lat = read_degrees(tiff, order, *at[2]);
  auto lon = read_degrees(tiff, order, *at[4]);
  if (!lat || !lon) return;
  if (tiff.u8(*at[1]) == uint8_t{'S'}) *lat = -*lat;
  if (tiff.u8(*at[3]) == uint8_t{'W'}) *lon = -*lon;
  // The field's number is the latitude alone; the text carries both coordinates.
  add_field(s, "exif.gps", *lat,
            {file_range(tiff, file_offset, *at[1], 2), file_range(tiff, file_offset, *at[2], 24),
             file_range(tiff, file_offset, *at[3], 2), file_range(tiff, file_offset, *at[4], 24)},
            fmt::format("{},{}", core::shortest_positional(*lat), core::shortest_positional(*lon)), part);
}

}  // namespace

std::vector<TiffEntry> tiff_ifd_entry(const core::ByteReader& tiff, TiffByteOrder order, uint64_t ifd_offset) {
  std::vector<TiffEntry> entries;
  auto count = read_u16(tiff, order, ifd_offset);
  if (!count) return entries;
  for (uint64_t i = 0; i < *count; ++i) {
    // Entries of 12 bytes follow the 2-byte count: tag at 0, type at 2, count at 4, value or
    // pointer at 8.
    uint64_t at = ifd_offset + 2 + 12 * i;
    // Once an entry's tag, type and count lie beyond the data, so do all later ones.
    if (!tiff.has(at, 8)) break;
    TiffEntry e;
    e.tag = *read_u16(tiff, order, at);
    e.type = *read_u16(tiff, order, at + 2);
    e.count = *read_u32(tiff, order, at + 4);
    // The product needs 64 bits: a count of 0x20000001 with 8-byte units would wrap to 8 in 32
    // bits and pass the bounds check.
    uint64_t size = static_cast<uint64_t>(e.count) * unit_size(e.type);
    // A value of up to 4 bytes lies in the entry itself, a larger one where the pointer says. Two
    // ASCII bytes are read at at + 8, while three rationals take 24 bytes and are reached through
    // the pointer.
    if (size > 4) {
      auto pointer = read_u32(tiff, order, at + 8);
      if (!pointer) continue;
      e.value_offset = *pointer;
    } else {
      e.value_offset = at + 8;
    }
    // A value out of bounds drops this entry only; the ones after it may still be usable.
    if (!tiff.has(e.value_offset, size)) continue;
    entries.push_back(e);
  }
  return entries;
}

void exif_fields(const core::ByteReader& tiff, uint64_t file_offset, std::optional<uint32_t> part,
                 Structure& s) {
  // The header is 8 bytes long, and this check is what allows the offset at byte 4 to be
  // dereferenced untested.
  if (tiff.size() < 8) return;
  auto order = (tiff.u8(0) == uint8_t{'I'} && tiff.u8(1) == uint8_t{'I'}) ? TiffByteOrder::little
                                                                           : TiffByteOrder::big;
  uint64_t ifd0 = *read_u32(tiff, order, 4);

  // IFD0 may name each sub-IFD several times; only the first pointer of each
  // kind is followed, so a crafted block cannot multiply the work.
  std::optional<uint64_t> exif_ifd;
  std::optional<uint64_t> gps_ifd;
  bool exif_first = true;
  for (const auto& e : tiff_ifd_entry(tiff, order, ifd0)) {
    if (e.type == kTypeAscii && e.tag == kTagMake) {
      add_text_field(s, "exif.make", tiff, file_offset, e, part);
    } else if (e.type == kTypeAscii && e.tag == kTagModel) {
      add_text_field(s, "exif.model", tiff, file_offset, e, part);
    } else if (e.type == kTypeAscii && e.tag == kTagSoftware) {
      add_text_field(s, "exif.software", tiff, file_offset, e, part);
    } else if (e.tag == kTagExifIfd || e.tag == kTagGpsIfd) {
      uint64_t pointer = read_u32(tiff, order, e.value_offset).value_or(0);
      if (e.tag == kTagExifIfd && !exif_ifd) {
        exif_ifd = pointer;
      } else if (e.tag == kTagGpsIfd && !gps_ifd) {
        gps_ifd = pointer;
        // A GPS pointer met before any EXIF pointer turns the reading order round.
        if (!exif_ifd) exif_first = false;
      }
    }
  }
  // The sub-IFDs are read in the order IFD0 names them.
  if (exif_first) {
    if (exif_ifd) read_exif_ifd(tiff, order, *exif_ifd, file_offset, part, s);
    if (gps_ifd) read_gps_ifd(tiff, order, *gps_ifd, file_offset, part, s);
  } else {
    if (gps_ifd) read_gps_ifd(tiff, order, *gps_ifd, file_offset, part, s);
    if (exif_ifd) read_exif_ifd(tiff, order, *exif_ifd, file_offset, part, s);
  }
}

}  // namespace orv::studio
