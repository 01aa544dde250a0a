/*
 * Matches the head of a file against byte signatures first and, when none fits, judges it as text
 * from NUL bytes, UTF-8 validity and a few XML tags. The first test that fits settles the answer,
 * so the order of the tests is part of the behaviour. The extension is compared exactly and must
 * already be in lower case. The format id chosen here is the key by which the walker table names
 * its rows.
 */
#include "studio/structure/sniff.hpp"

#include <array>
#include <utility>

#include "core/ascii.hpp"
#include "core/byte_reader.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

namespace {

// True when the head holds exactly `sig` at `offset`.
bool at(const core::ByteReader& head, uint64_t offset, std::string_view sig) {
  // The text is tested before it is compared, so a range the reader cannot give counts as no
  // match.
  auto t = head.text(offset, sig.size());
  return t && *t == sig;
}

SniffResult result(std::string_view format, std::string_view media_type, FileKind kind, bool is_text = false) {
  return SniffResult{std::string(format), std::string(media_type), kind, is_text};
}

SniffResult unknown() { return result("unknown", "application/octet-stream", FileKind::Binary); }

std::optional<SniffResult> sniff_signature(const core::ByteReader& head, std::string_view ext) {
  using K = FileKind;
  // Bytes 0 to 7 are not looked at, and this test wins over every signature below it.
  if (at(head, 8, ".FIT")) return result("fit", "application/vnd.ant.fit", K::Activity);

  // The form type sits at offset 8, after the four id bytes and the four size bytes. A form not
  // named here stays "riff", which still has a walker row.
  if (at(head, 0, "RIFF")) {
    if (at(head, 8, "WAVE")) return result("wav", "audio/wav", K::Audio);
    if (at(head, 8, "AVI ")) return result("avi", "video/x-msvideo", K::Video);
    if (at(head, 8, "WEBP")) return result("webp", "image/webp", K::Image);
    return result("riff", "application/octet-stream", K::Binary);
  }

  // Brand and extension are weighed in order: a "heic" brand with extension "mov" gives mov,
  // because that test comes before the heif one, and a brand not listed ends as mp4.
  if (at(head, 4, "ftyp")) {
    if (at(head, 8, "M4A ") || at(head, 8, "M4B ") || ext == "m4a") return result("m4a", "audio/mp4", K::Audio);
    if (at(head, 8, "qt  ") || ext == "mov") return result("mov", "video/quicktime", K::Video);
    if (at(head, 8, "heic") || at(head, 8, "heix") || at(head, 8, "mif1"))
      return result("heif", "image/heif", K::Image);
    return result("mp4", "video/mp4", K::Video);
  }
  // QuickTime files may lack a "ftyp" box and begin directly with one of these.
  if (at(head, 4, "moov") || at(head, 4, "mdat") || at(head, 4, "wide"))
    return result("mov", "video/quicktime", K::Video);

  if (at(head, 0, "\x1A\x45\xDF\xA3")) {
    if (ext == "mka") return result("mka", "audio/x-matroska", K::Audio);
    // The DocType has no fixed offset, so "webm" is searched for in the whole head instead of
    // being parsed.
    auto whole = head.text(0, head.size());
    if (whole && whole->find("webm") != std::string_view::npos) return result("webm", "video/webm", K::Video);
    return result("mkv", "video/x-matroska", K::Video);
  }

  if (at(head, 0, "fLaC")) return result("flac", "audio/flac", K::Audio);
  if (at(head, 0, "OggS")) {
    if (ext == "ogv") return result("ogg", "video/ogg", K::Video);
    return result("ogg", "audio/ogg", K::Audio);
  }
  if (at(head, 0, "ID3")) return result("mp3", "audio/mpeg", K::Audio);

  auto b0 = head.u8(0);
  auto b1 = head.u8(1);
  // Two sync bytes are weak evidence, so the extension must agree. The AAC mask ignores bits 0 and
  // 3: 0xF1 & 0xF6 is 0xF0 and matches, while 0xFB & 0xF6 is 0xF2 and does not. A JPEG named "mp3"
  // has 0xD8 here, below 0xE0, and goes on to the image tests.
  if (b0 && b1 && *b0 == 0xFF) {
    if (ext == "mp3" && *b1 >= 0xE0) return result("mp3", "audio/mpeg", K::Audio);
    if (ext == "aac" && (*b1 & 0xF6) == 0xF0) return result("aac", "audio/aac", K::Audio);
  }

  if (at(head, 0, "\x89PNG\r\n\x1A\n")) return result("png", "image/png", K::Image);
  if (at(head, 0, "\xFF\xD8\xFF")) return result("jpeg", "image/jpeg", K::Image);
  if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return result("gif", "image/gif", K::Image);
  // The explicit length keeps the embedded NUL; built from the bare literal, the view would end at
  // "II*" or "MM" and match too much.
  if (at(head, 0, std::string_view("II*\0", 4)) || at(head, 0, std::string_view("MM\0*", 4)))
    return result("tiff", "image/tiff", K::Image);
  if (at(head, 0, "%PDF")) return result("pdf", "application/pdf", K::Binary);
  if (at(head, 0, "PK\x03\x04")) return result("zip", "application/zip", K::Binary);
  return std::nullopt;
}

SniffResult text_test(std::string_view head, std::string_view ext) {
  const bool bom = head.substr(0, 3) == "\xEF\xBB\xBF";
  // NUL is valid UTF-8, so the check below would let it pass.
  if (head.find('\0') != std::string_view::npos) return unknown();
  // The 64 KiB cut (or the file's end) may split the last character.
  if (core::check_utf8(head).status == core::Utf8Status::invalid) return unknown();

  std::string_view body = bom ? head.substr(3) : head;
  // The tag may stand anywhere in the head, since a declaration or comments can come before it.
  // With two of the tags present, the earlier test wins.
  if (body.find("<gpx") != std::string_view::npos)
    return result("gpx", "application/gpx+xml", FileKind::Activity, true);
  if (body.find("<TrainingCenterDatabase") != std::string_view::npos)
    return result("tcx", "application/vnd.garmin.tcx+xml", FileKind::Activity, true);
  if (body.find("<kml") != std::string_view::npos)
    return result("kml", "application/vnd.google-earth.kml+xml", FileKind::Activity, true);
  return result(bom ? "utf-8-bom" : "utf-8", text_media_type(ext), FileKind::Text, true);
}

}  // namespace

std::string file_extension(std::string_view name) {
  // "ride.GPX" gives "gpx", "a.tar.gz" gives "gz" and a name ending in a dot gives an empty
  // string.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return core::ascii_lower(name.substr(dot + 1));
}

std::string_view text_media_type(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {"md", "text/markdown"},
      {"markdown", "text/markdown"},
      {"ttl", "text/turtle"},
      {"trig", "application/trig"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"yml", "application/yaml"},
      {"yaml", "application/yaml"},
      {"csv", "text/csv"},
      {"tsv", "text/tab-separated-values"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xml", "application/xml"},
      {"srt", "application/x-subrip"},
      {"vtt", "text/vtt"},
      {"tex", "application/x-tex"},
  }};
  // The returned views point at string literals, so they stay valid for the whole run.
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "text/plain";
}

SniffResult sniff_head(std::string_view head, std::string_view extension) {
  core::ByteReader reader(head);
  if (auto r = sniff_signature(reader, extension)) return std::move(*r);
  return text_test(head, extension);
}

}  // namespace orv::studio
