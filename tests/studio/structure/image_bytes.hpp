#pragma once
// Small PNG, JPEG and TIFF (EXIF) files built byte by byte for the walker and
// image reader tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::studio::testing {

inline std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// PNG ------------------------------------------------------------------------

inline const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// A chunk with a zero CRC (the walker does not check it).
inline std::string png_chunk(std::string_view type, std::string_view data) {
  return be32(static_cast<uint32_t>(data.size())) + std::string(type) + std::string(data) + std::string(4, '\0');
}

inline std::string png_ihdr(uint32_t width, uint32_t height, uint8_t depth) {
  return png_chunk("IHDR", be32(width) + be32(height) + std::string{char(depth), 2, 0, 0, 0});
}

// JPEG -----------------------------------------------------------------------

inline const std::string kSoi = "\xFF\xD8";
inline const std::string kEoi = "\xFF\xD9";

inline std::string jpeg_segment(uint8_t marker, std::string_view payload) {
  return std::string{char(0xFF), char(marker)} + be16(static_cast<uint32_t>(payload.size() + 2)) +
         std::string(payload);
}

// A baseline or progressive frame header with three components.
inline std::string jpeg_sof(uint8_t marker, uint16_t width, uint16_t height, uint8_t depth = 8) {
  std::string p{char(depth)};
  p += be16(height) + be16(width) + std::string{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  return jpeg_segment(marker, p);
}

inline std::string jpeg_sos() { return jpeg_segment(0xDA, std::string{3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0}); }

inline std::string jpeg_exif_app1(std::string_view tiff) {
  return jpeg_segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff));
}

// TIFF -----------------------------------------------------------------------

struct TiffEntryBytes {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string value;  // count * unit size bytes, already in the block's byte order
};

// Lays out the header, IFD0, the Exif IFD, the GPS IFD and then the values
// longer than 4 bytes. IFD0 gets the pointers to the non-empty sub-IFDs
// appended, Exif before GPS.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool little) : little_(little) {}

  std::string u16(uint32_t v) const { return little_ ? std::string{char(v), char(v >> 8)} : be16(v); }
  std::string u32(uint32_t v) const {
    return little_ ? std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)} : be32(v);
  }

  TiffEntryBytes ascii(uint16_t tag, std::string_view text, bool add_nul = true) const {
    std::string v(text);
    if (add_nul) v.push_back('\0');
    return {tag, 2, static_cast<uint32_t>(v.size()), v};
  }
  TiffEntryBytes rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values) const {
    std::string v;
    for (auto [num, den] : values) v += u32(num) + u32(den);
    return {tag, 5, static_cast<uint32_t>(values.size()), v};
  }
  TiffEntryBytes long_value(uint16_t tag, uint32_t value) const { return {tag, 4, 1, u32(value)}; }

  std::vector<TiffEntryBytes> ifd0, exif, gps;

  std::string build() const {
    auto ifd_size = [](size_t n) { return 2 + 12 * n + 4; };
    size_t ifd0_count = ifd0.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    size_t at_ifd0 = 8;
    size_t at_exif = at_ifd0 + ifd_size(ifd0_count);
    size_t at_gps = at_exif + (exif.empty() ? 0 : ifd_size(exif.size()));
    size_t data_at = at_gps + (gps.empty() ? 0 : ifd_size(gps.size()));
    std::string data;

    auto ifd = [&](std::vector<TiffEntryBytes> entries) {
      std::string out = u16(static_cast<uint32_t>(entries.size()));
      for (const auto& e : entries) {
        out += u16(e.tag) + u16(e.type) + u32(e.count);
        if (e.value.size() <= 4) {
          out += e.value + std::string(4 - e.value.size(), '\0');
        } else {
          out += u32(static_cast<uint32_t>(data_at + data.size()));
          data += e.value;
        }
      }
      return out + u32(0);
    };

    std::vector<TiffEntryBytes> first = ifd0;
    if (!exif.empty()) first.push_back(long_value(0x8769, static_cast<uint32_t>(at_exif)));
    if (!gps.empty()) first.push_back(long_value(0x8825, static_cast<uint32_t>(at_gps)));
    std::string out = little_ ? std::string("II") : std::string("MM");
    out += u16(42) + u32(static_cast<uint32_t>(at_ifd0));
    out += ifd(first);
    if (!exif.empty()) out += ifd(exif);
    if (!gps.empty()) out += ifd(gps);
    return out + data;
  }

 private:
  bool little_;
};

}  // namespace orv::studio::testing
