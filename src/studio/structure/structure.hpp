#pragma once
// The byte structure of one file: a flat list of parts (each optionally inside
// an earlier part, so together a tree) and a list of named fields read at known
// byte ranges. Walkers build it; once finished it is shared and never changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace orv::platform {
class OpenFile;
}

namespace orv::studio {

// Parts per structure: ids 0 to 19999. Fields are not limited.
inline constexpr uint32_t kStructurePartLimit = 20000;
// Formats read whole are read only up to this size (512 MiB).
inline constexpr uint64_t kWholeReadLimit = 536870912;

// A byte range of the file, end exclusive.
struct FieldRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const FieldRange&) const = default;
};

struct StructurePart {
  uint32_t id = 0;                 // its index in Structure::parts
  std::optional<uint32_t> parent;  // always an earlier part
  std::string label;
  std::string kind;  // "header", "chunk", "box", "element", "bom", ...
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
  bool operator==(const StructurePart&) const = default;
};

struct StructureField {
  std::string name;  // dotted, such as "wav.sample_rate"
  double value = 0;  // 0 for a field that only carries text
  std::optional<std::string> text;
  std::vector<FieldRange> ranges;
  std::optional<uint32_t> part;
  bool operator==(const StructureField&) const = default;
};

// PCM WAVE: frame n starts at data_start + n * block_align, at n / rate_hz seconds.
struct TimeMap {
  uint64_t data_start = 0;
  uint64_t data_end = 0;
  double rate_hz = 0;
  uint64_t block_align = 0;
  bool operator==(const TimeMap&) const = default;
};

struct Structure {
  std::string format;  // the FileEntry's format id
  std::vector<StructurePart> parts;
  std::vector<StructureField> fields;
  bool truncated = false;
  std::optional<std::string> note;
  std::optional<TimeMap> time_map;

  // The first field of that name in field order, or null.
  const StructureField* find_field(std::string_view name) const;
  // The part with that id, or null.
  const StructurePart* part(uint32_t id) const;
};

// What a record keeps of its file's structure.
struct StructureSummary {
  std::string format;
  uint64_t parts = 0;  // the count
  bool truncated = false;
  std::optional<std::string> note;
  std::optional<TimeMap> time_map;
  bool operator==(const StructureSummary&) const = default;
};
StructureSummary summarize_structure(const Structure& structure);

// Adds a part with the next id and returns it; at the part limit the part is
// refused, the structure marked truncated, and nothing returned. Pass no parent
// where your own parent part was refused.
std::optional<uint32_t> add_part(Structure& s, std::optional<uint32_t> parent, std::string_view label,
                                 std::string_view kind, uint64_t start, uint64_t end);
// The same for a label made at run time; the text is moved in (dropped when refused).
std::optional<uint32_t> add_part_named(Structure& s, std::optional<uint32_t> parent, std::string label,
                                       std::string_view kind, uint64_t start, uint64_t end);
// Always adds.
void add_field(Structure& s, std::string name, double value, std::vector<FieldRange> ranges,
               std::optional<std::string> text, std::optional<uint32_t> part);

// The bytes read as text (invalid UTF-8 replaced), trailing U+0000 removed, then
// trimmed of White_Space. A range past the end is cut at the end.
std::string trimmed_text_field(const core::ByteReader& bytes, uint64_t offset, uint64_t length);
std::string trim_trailing_nuls(std::string_view text);
// The first n Unicode scalar values (all of the text when shorter).
std::string first_chars(std::string_view text, size_t n);
std::string replace_char(std::string_view text, char32_t character, std::string_view replacement);
// Big-endian signed 16.16 fixed point; nothing when the four bytes are not there.
std::optional<double> read_fixed_16_16_be(const core::ByteReader& bytes, uint64_t offset);

// The whole file for a whole-read walker. A size above 512 MiB gives
// "larger than 512 MiB; the structure is not read" without touching the file;
// `size` is the entry's size. Only regular files are read, and only the very
// file of the canonical `full_path` (OpenFile::open_canonical).
core::Result<std::string> read_whole_file_limited(const std::string& full_path, uint64_t size);
// Up to len bytes at offset; fewer at the end, none at or beyond it.
core::Result<std::string> read_at(const platform::OpenFile& file, uint64_t offset, uint64_t len);

// Adds "time_map": null, or {type:"pcm", data_start, data_end, rate_hz, block_align}.
void write_time_map(core::Json& object, const std::optional<TimeMap>& time_map);
void write_time_map(core::OrderedJson& object, const std::optional<TimeMap>& time_map);
// Adds "type" with the name as a string.
void write_type_tag(core::Json& object, std::string_view name);
void write_type_tag(core::OrderedJson& object, std::string_view name);

}  // namespace orv::studio
