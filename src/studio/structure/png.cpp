#include "studio/structure/png.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "studio/structure/exif.hpp"

namespace orv::studio {

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) core::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// tEXt is Latin-1 by its format: keyword, a zero byte, the text.
std::string text_chunk_text(std::string_view data) {
  return replace_char(latin1_to_utf8(data), U'\0', ": ");
}

// iTXt: keyword, 0, compression flag, compression method, language tag, 0,
// translated keyword, 0, then the UTF-8 text. A chunk that does not hold this
// header is read like any other text.
std::string itxt_chunk_text(std::string_view data) {
  size_t keyword_end = data.find('\0');
  if (keyword_end != std::string_view::npos && data.size() - keyword_end >= 3) {
    bool compressed = data[keyword_end + 1] != '\0';
    size_t language_end = data.find('\0', keyword_end + 3);
    size_t translated_end =
        language_end == std::string_view::npos ? std::string_view::npos : data.find('\0', language_end + 1);
    if (translated_end != std::string_view::npos) {
      std::string keyword = latin1_to_utf8(data.substr(0, keyword_end));
      if (compressed) return keyword + ": (compressed text)";
      return keyword + ": " + core::decode_utf8_lossy(data.substr(translated_end + 1));
    }
  }
  return replace_char(core::decode_utf8_lossy(data), U'\0', ": ");
}

}  // namespace

core::Result<void> png_structure(Structure& s, const core::ByteReader& bytes) {
  const uint64_t n = bytes.size();
  if (!add_part(s, std::nullopt, "PNG signature", "header", 0, n < 8 ? n : 8)) return {};
  uint64_t offset = 8;
  while (n >= offset && n - offset >= 12) {
    uint64_t length = *bytes.u32be(offset);
    std::string type = core::decode_utf8_lossy(*bytes.text(offset + 4, 4));
    uint64_t data = offset + 8;
    if (length > n - offset - 12) return core::err(fmt::format("chunk {} at byte {} runs past the end", type, offset));
    uint64_t end = data + length + 4;
    // At the part limit the walk stops, so the fields stay bounded too.
    auto part = add_part_named(s, std::nullopt, type, "chunk", offset, end);
    if (!part) return {};
    if (type == "IHDR" && length >= 13) {
      add_field(s, "image.width", *bytes.u32be(data), {{data, data + 4}}, std::nullopt, part);
      add_field(s, "image.height", *bytes.u32be(data + 4), {{data + 4, data + 8}}, std::nullopt, part);
      add_field(s, "image.bit_depth", *bytes.u8(data + 8), {{data + 8, data + 9}}, std::nullopt, part);
    } else if (type == "tEXt" || type == "iTXt") {
      std::string_view payload = *bytes.text(data, length);
      std::string text = type == "tEXt" ? text_chunk_text(payload) : itxt_chunk_text(payload);
      add_field(s, "image.text", 0, {{data, data + length}}, first_chars(text, kImageTextChars), part);
    } else if (type == "eXIf") {
      exif_fields(*bytes.sub(data, length), data, part, s);
    } else if (type == "IEND") {
      return {};
    }
    offset = end;
  }
  return {};
}

}  // namespace orv::studio
