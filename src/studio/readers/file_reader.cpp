/*
 * Turns what the file entry and the context's digest already hold into slot values, each stating
 * the basis it has and, where there is one, the source it rests on. Values stated by the file
 * system are supplied at depth 0, the digest and the format are derived at depth 1, and the media
 * type at depth 2 because it follows from the format. The signature table decides which bytes the
 * format cites; it plays no part in recognising the format, which arrives already settled in the
 * entry.
 */
#include "studio/readers/file_reader.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/number_text.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kFileSystem = "the file system";
// Upper bound of the range cited for text: a 100-byte text cites bytes 0 to 100, a 1,000,000-byte
// one only 0 to 65536.
constexpr uint64_t kTextCitation = 65536;

// A half-open byte range, so `end` is the first byte after the signature: "fLaC" takes bytes 0 to
// 3 and is written 0, 4. The id must equal the entry's format id exactly, as the lookup compares
// whole strings.
struct SignatureRow {
  std::string_view format;
  uint64_t start;
  uint64_t end;
  std::string_view label;
};

// The range depends on the format id alone, not on the rule that found it.
constexpr std::array kSignatures = {
    SignatureRow{"fit", 8, 12, "\".FIT\" at byte 8"},
    SignatureRow{"wav", 0, 12, "RIFF header and form type"},
    SignatureRow{"avi", 0, 12, "RIFF header and form type"},
    SignatureRow{"webp", 0, 12, "RIFF header and form type"},
    SignatureRow{"riff", 0, 12, "RIFF header and form type"},
    SignatureRow{"mp4", 4, 12, "ftyp box and major brand"},
    SignatureRow{"mov", 4, 12, "ftyp box and major brand"},
    SignatureRow{"m4a", 4, 12, "ftyp box and major brand"},
    SignatureRow{"heif", 4, 12, "ftyp box and major brand"},
    SignatureRow{"mkv", 0, 4, "EBML magic"},
    SignatureRow{"mka", 0, 4, "EBML magic"},
    SignatureRow{"webm", 0, 4, "EBML magic"},
    SignatureRow{"flac", 0, 4, "\"fLaC\""},
    SignatureRow{"ogg", 0, 4, "\"OggS\""},
    SignatureRow{"mp3", 0, 3, "ID3 tag or frame sync"},
    SignatureRow{"png", 0, 8, "PNG signature"},
    SignatureRow{"jpeg", 0, 3, "JPEG SOI marker"},
    SignatureRow{"gif", 0, 6, "GIF signature"},
    SignatureRow{"pdf", 0, 4, "\"%PDF\""},
    SignatureRow{"zip", 0, 4, "local file header"},
    SignatureRow{"utf-8-bom", 0, 3, "UTF-8 byte-order mark"},
};

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "file";
  info.version = "1";
  info.label = "File";
  info.description = "What the file system states about the file, its digest, and its format read from its leading bytes.";
  info.kinds = all_file_kinds();
  info.slots = {
      slot_spec("file.name", "Name", "text", std::nullopt, "The file's name, as the file system states it."),
      slot_spec("file.size", "Size", "number", "byte", "The number of bytes."),
      slot_spec("file.modified", "Modified", "datetime", std::nullopt,
           "When the file system last saw the file change. Copying a file usually resets it."),
      slot_spec("file.sha256", "SHA-256", "text", std::nullopt,
           "The SHA-256 digest of every byte; the file's identity in every record."),
      slot_spec("file.format", "Format", "text", std::nullopt,
           "The format recognised from the leading bytes, then the extension."),
      slot_spec("file.media_type", "Media type", "text", std::nullopt, "The IANA media type of the format."),
  };
  return info;
}

Source from_file_system() { return ExternalSource{std::string(kFileSystem), std::nullopt}; }

// The signature table is asked before `is_text`, so a format listed there cites its signature even
// if the file also decodes as text.
SlotValue format_value(const FileEntry& entry) {
  SlotValue v = filled_slot_value("file.format", "", text_value(entry.format), Basis::Derived, 1);
  if (auto signature = format_signature_source(entry.format, entry.size)) {
    v.sources.push_back(*signature);
  } else if (entry.is_text) {
    v.sources.push_back(BytesSource{0, std::min(entry.size, kTextCitation), "decodes as UTF-8"});
    v.detail = "recognised as text by decoding; extension used for the media type";
  } else {
    // The value stays filled with the entry's format; this detail explains why it carries no
    // source.
    v.detail = "no known signature in the leading bytes";
  }
  return v;
}

}  // namespace

// Built once on the first call and kept until the program ends, so callers may hold the reference.
const ReaderInfo& file_reader_info() {
  static const ReaderInfo info = make_info();
  return info;
}

// Both ends are clamped, which keeps the range inside a truncated file: for "fit", 10 bytes give 8
// to 10, and 5 bytes give the empty range 5 to 5.
std::optional<BytesSource> format_signature_source(std::string_view format, uint64_t size) {
  for (const auto& row : kSignatures)
    if (row.format == format)
      return BytesSource{std::min(row.start, size), std::min(row.end, size), std::string(row.label)};
  return std::nullopt;
}

const ReaderInfo& FileReader::info() const { return file_reader_info(); }

bool FileReader::applies(const ReaderContext&) const { return true; }

// A missing modification time goes in as an empty string, so the list keeps three entries in a
// fixed order.
std::string FileReader::inputs(const ReaderContext& context) const {
  const FileEntry& entry = context.file;
  std::string modified = entry.modified ? core::shortest_positional(*entry.modified) : std::string();
  return inputs_digest({entry.path, std::to_string(entry.size), std::move(modified)});
}

ReaderOutput FileReader::run(const ReaderContext& context) const {
  const FileEntry& entry = context.file;
  ReaderOutput out;
  out.status = RunStatus::Done;

  SlotValue name = filled_slot_value("file.name", "", text_value(entry.name), Basis::Supplied, 0);
  name.sources.push_back(from_file_system());
  out.values.push_back(std::move(name));

  // The size travels as a double, which is exact for whole numbers up to 2^53 bytes.
  SlotValue size = filled_slot_value("file.size", "", number_value(static_cast<double>(entry.size), "byte"),
                                     Basis::Supplied, 0);
  size.sources.push_back(from_file_system());
  out.values.push_back(std::move(size));

  SlotValue digest = filled_slot_value("file.sha256", "", text_value(context.sha256), Basis::Derived, 1);
  digest.sources.push_back(BytesSource{0, entry.size, "every byte"});
  out.values.push_back(std::move(digest));

  // Without a modification time the slot is left out of the output altogether, not added as an
  // empty value.
  if (entry.modified) {
    SlotValue modified = filled_slot_value("file.modified", "", time_value(*entry.modified), Basis::Supplied, 0);
    modified.sources.push_back(from_file_system());
    out.values.push_back(std::move(modified));
  }

  out.values.push_back(format_value(entry));

  // Cites the format slot instead of bytes, so a reader of the record follows the chain from here
  // to the signature.
  SlotValue media = filled_slot_value("file.media_type", "", text_value(entry.media_type), Basis::Derived, 2);
  media.sources.push_back(SlotSource{"file.format"});
  out.values.push_back(std::move(media));
  return out;
}

}  // namespace orv::studio
