/*
 * Holds the shared helpers for building, searching and exporting a structure, plus text decoding
 * and bounded file reads. A part's id is its index in the list, which makes lookup by id direct
 * and means parts must not be removed or reordered. Parts are capped and refusal sets the
 * truncated flag; fields are appended without a cap. The JSON writers have one overload for each
 * JSON type so that both produce the same keys.
 */
#include "studio/structure/structure.hpp"

#include <cmath>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::studio {

const StructureField* Structure::find_field(std::string_view name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

const StructurePart* Structure::part(uint32_t id) const {
  // Ids run from 0 to one less than the count, so an id equal to the count already gives null.
  if (id >= parts.size()) return nullptr;
  return &parts[id];
}

StructureSummary summarize_structure(const Structure& s) {
  return StructureSummary{s.format, s.parts.size(), s.truncated, s.note, s.time_map};
}

std::optional<uint32_t> add_part_named(Structure& s, std::optional<uint32_t> parent, std::string label,
                                       std::string_view kind, uint64_t start, uint64_t end) {
  // The check precedes the push: with 20000 parts present the last id is 19999 and the next
  // request is refused.
  if (s.parts.size() >= kStructurePartLimit) {
    s.truncated = true;
    return std::nullopt;
  }
  // Taken before the push, so the id equals the index the new part is about to get.
  auto id = static_cast<uint32_t>(s.parts.size());
  s.parts.push_back(StructurePart{id, parent, std::move(label), std::string(kind), start, end});
  return id;
}

std::optional<uint32_t> add_part(Structure& s, std::optional<uint32_t> parent, std::string_view label,
                                 std::string_view kind, uint64_t start, uint64_t end) {
  // Repeats the limit check so that a refused label is never copied into a string.
  if (s.parts.size() >= kStructurePartLimit) {
    s.truncated = true;
    return std::nullopt;
  }
  return add_part_named(s, parent, std::string(label), kind, start, end);
}

void add_field(Structure& s, std::string name, double value, std::vector<FieldRange> ranges,
               std::optional<std::string> text, std::optional<uint32_t> part) {
  s.fields.push_back(StructureField{std::move(name), value, std::move(text), std::move(ranges), part});
}

std::string trim_trailing_nuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return std::string(text);
}

std::string trimmed_text_field(const core::ByteReader& bytes, uint64_t offset, uint64_t length) {
  // Must come before the subtraction, which would wrap for an offset past the end. With 100 bytes,
  // offset 90 and length 20, 10 bytes are available and the read is cut to them.
  if (offset > bytes.size()) return {};
  uint64_t avail = bytes.size() - offset;
  auto raw = bytes.text(offset, length > avail ? avail : length);
  if (!raw) return {};
  std::string decoded = core::decode_utf8_lossy(*raw);
  // NULs go first because U+0000 is not White_Space: in "abc", two spaces and a NUL, the spaces
  // become trailing only once the NUL is gone.
  std::string no_nuls = trim_trailing_nuls(decoded);
  return std::string(core::trim_white_space(no_nuls));
}

std::string first_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  // Steps over whole code points, so the cut never splits a multi-byte character.
  for (size_t i = 0; i < n && pos < text.size(); ++i) core::next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

std::string replace_char(std::string_view text, char32_t character, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // Remembers where the character began, so one that does not match is copied as its original
    // bytes.
    size_t begin = pos;
    char32_t cp = core::next_code_point(text, pos);
    if (cp == character)
      out.append(replacement);
    else
      out.append(text.substr(begin, pos - begin));
  }
  return out;
}

std::optional<double> read_fixed_16_16_be(const core::ByteReader& bytes, uint64_t offset) {
  auto v = bytes.i32be(offset);
  if (!v) return std::nullopt;
  // The signed value is divided by 2^16: 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5.
  return static_cast<double>(*v) / 65536.0;
}

core::Result<std::string> read_whole_file_limited(const std::string& full_path, uint64_t size) {
  // Rejects by the stated size before the file is opened; exactly 536870912 bytes is still
  // accepted.
  if (size > kWholeReadLimit) return core::err("larger than 512 MiB; the structure is not read");
  auto file = platform::OpenFile::open_canonical(full_path);
  if (!file) return core::err(file.error());
  auto bytes = file->read_all_capped(kWholeReadLimit);
  if (!bytes) return core::err(bytes.error());
  // The file may have grown since its entry was made.
  if (bytes->size() > kWholeReadLimit) return core::err("larger than 512 MiB; the structure is not read");
  return std::move(*bytes);
}

core::Result<std::string> read_at(const platform::OpenFile& file, uint64_t offset, uint64_t len) {
  return file.read_at(offset, len);
}

namespace {
template <class J>
void write_time_map_into(J& object, const std::optional<TimeMap>& tm) {
  // The key is written even without a map, so a consumer finds null instead of a missing member.
  if (!tm) {
    object["time_map"] = nullptr;
    return;
  }
  J map = J::object();
  write_type_tag(map, "pcm");
  map["data_start"] = tm->data_start;
  map["data_end"] = tm->data_end;
  // JSON has no notation for infinity or NaN, so such a rate is written as null.
  if (std::isfinite(tm->rate_hz))
    map["rate_hz"] = tm->rate_hz;
  else
    map["rate_hz"] = nullptr;
  map["block_align"] = tm->block_align;
  object["time_map"] = std::move(map);
}
}  // namespace

void write_time_map(core::Json& object, const std::optional<TimeMap>& tm) { write_time_map_into(object, tm); }
void write_time_map(core::OrderedJson& object, const std::optional<TimeMap>& tm) { write_time_map_into(object, tm); }
void write_type_tag(core::Json& object, std::string_view name) { object["type"] = std::string(name); }
void write_type_tag(core::OrderedJson& object, std::string_view name) { object["type"] = std::string(name); }

}  // namespace orv::studio
