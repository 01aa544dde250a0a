#include "studio/structure/jpeg.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "studio/structure/exif.hpp"
#include "studio/structure/png.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kExifHead{"Exif\0\0", 6};
// The XMP namespace identifier of an APP1 payload, cut just after "xap".
constexpr std::string_view kXmpHead = "http://ns.adobe.com/xap";

bool is_sof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool is_restart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// Where the entropy-coded data after an SOS segment ends: at the next 0xFF
// that is neither a stuffed zero nor a restart marker.
uint64_t scan_data_end(const core::ByteReader& b, uint64_t start) {
  const uint64_t n = b.size();
  if (start >= n || n - start < 2) return start;
  for (uint64_t i = start + 1; i < n; ++i) {
    uint8_t here = *b.u8(i);
    if (*b.u8(i - 1) == 0xFF && here != 0x00 && !is_restart(here)) return i - 1;
  }
  return n - 1;
}

}  // namespace

std::string jpeg_segment_label(uint8_t m, std::string_view payload) {
  if (is_sof(m)) return fmt::format("SOF{}", m - 0xC0);
  switch (m) {
    case 0xC4: return "DHT";
    case 0xDA: return "SOS";
    case 0xDB: return "DQT";
    case 0xDD: return "DRI";
    case 0xFE: return "COM";
    default: break;
  }
  if (m >= 0xE0 && m <= 0xEF) {
    if (payload.size() >= kExifHead.size() && payload.starts_with(kExifHead)) return fmt::format("APP{} Exif", m - 0xE0);
    if (payload.size() >= kXmpHead.size() && payload.starts_with(kXmpHead)) return fmt::format("APP{} XMP", m - 0xE0);
    return fmt::format("APP{}", m - 0xE0);
  }
  return fmt::format("marker 0x{:02X}", m);
}

core::Result<void> jpeg_structure(Structure& s, const core::ByteReader& bytes) {
  const uint64_t n = bytes.size();
  if (!add_part(s, std::nullopt, "SOI", "marker", 0, n < 2 ? n : 2)) return {};
  uint64_t d = 2;
  while (d <= n && n - d >= 4) {
    if (*bytes.u8(d) != 0xFF) return core::err(fmt::format("expected a marker at byte {}", d));
    uint8_t m = *bytes.u8(d + 1);
    if (m == 0xFF) {  // fill byte
      d += 1;
      continue;
    }
    if (m == 0xD9) {
      add_part(s, std::nullopt, "EOI", "marker", d, d + 2);
      return {};
    }
    if (m == 0x01 || is_restart(m)) {
      d += 2;
      continue;
    }
    const uint64_t seg = d;
    uint64_t length = *bytes.u16be(seg + 2);
    if (length > n - seg - 2) return core::err(fmt::format("segment 0x{:02X} at byte {} runs past the end", m, seg));
    const uint64_t end = seg + 2 + length;
    d = end;
    // A length below 2 leaves no payload: the segment keeps its part, but no
    // payload rule looks at it.
    bool has_payload = length >= 2;
    std::string_view payload = has_payload ? *bytes.text(seg + 4, length - 2) : std::string_view{};
    std::string label = jpeg_segment_label(m, payload);
    bool exif = label.ends_with("Exif");
    // At the part limit the walk stops, so the fields stay bounded too.
    auto part = add_part_named(s, std::nullopt, std::move(label), "segment", seg, end);
    if (!part) return {};
    if (!has_payload) continue;
    if (is_sof(m) && length >= 7) {
      add_field(s, "image.height", *bytes.u16be(seg + 5), {{seg + 5, seg + 7}}, std::nullopt, part);
      add_field(s, "image.width", *bytes.u16be(seg + 7), {{seg + 7, seg + 9}}, std::nullopt, part);
      add_field(s, "image.bit_depth", *bytes.u8(seg + 4), {{seg + 4, seg + 5}}, std::nullopt, part);
    } else if (m == 0xFE) {
      // Encoders often close the comment as a C string; the NULs are not text.
      std::string_view comment = payload;
      while (!comment.empty() && comment.back() == '\0') comment.remove_suffix(1);
      add_field(s, "image.text", 0, {{seg + 4, seg + 4 + comment.size()}},
                first_chars(core::decode_utf8_lossy(comment), kImageTextChars), part);
    } else if (exif) {
      exif_fields(*bytes.sub(seg + 10, end - (seg + 10)), seg + 10, part, s);
    } else if (m == 0xDA) {
      uint64_t scan_end = scan_data_end(bytes, end);
      if (!add_part(s, std::nullopt, "scan data", "data", end, scan_end)) return {};
      d = scan_end;
    }
  }
  if (d <= n && n - d >= 2 && *bytes.u8(d) == 0xFF && *bytes.u8(d + 1) == 0xD9)
    add_part(s, std::nullopt, "EOI", "marker", d, d + 2);
  return {};
}

}  // namespace orv::studio
