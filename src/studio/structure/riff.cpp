#include "studio/structure/riff.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orv::studio {

namespace {

// The last complete format chunk of the walk.
struct WaveFormat {
  bool complete = false;
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t block_align = 0;
};

struct FmtFieldPart {
  const char* label;
  uint64_t from;  // offsets from the chunk start
  uint64_t to;
};

constexpr FmtFieldPart kFmtFieldParts[] = {
    {"format tag", 8, 10},   {"channels", 10, 12},    {"sample rate", 12, 16},
    {"byte rate", 16, 20},   {"block align", 20, 22}, {"bits per sample", 22, 24},
};

void add_format_fields(Structure& s, uint64_t start, std::optional<uint32_t> fmt_part, const core::ByteReader& body,
                       WaveFormat& format) {
  for (const auto& f : kFmtFieldParts) add_part(s, fmt_part, f.label, "field", start + f.from, start + f.to);
  format.complete = true;
  format.tag = *body.u16le(0);
  format.channels = *body.u16le(2);
  format.sample_rate = *body.u32le(4);
  format.block_align = *body.u16le(12);
  add_field(s, "wav.channels", format.channels, {{start + 10, start + 12}}, std::nullopt, fmt_part);
  add_field(s, "wav.sample_rate", format.sample_rate, {{start + 12, start + 16}}, std::nullopt, fmt_part);
  add_field(s, "wav.bits_per_sample", *body.u16le(14), {{start + 22, start + 24}}, std::nullopt, fmt_part);
}

// One level of chunks from start to end, opening lists.
core::Result<void> riff_wave_fields(WindowReader& file, uint64_t start, uint64_t end, std::optional<uint32_t> parent,
                                    uint32_t list_depth, Structure& s, WaveFormat& format) {
  uint32_t count = 0;
  while (start < end && end - start >= 8) {
    auto head_bytes = file.read_at(start, 12);
    if (!head_bytes) return core::err(head_bytes.error());
    core::ByteReader head(*head_bytes);
    if (head.size() < 8) return {};
    std::string_view id = *head.text(0, 4);
    const uint64_t size = *head.u32le(4);
    const uint64_t declared_end = start + 8 + size;
    // A writer streaming to a pipe cannot go back to fill in the data size and leaves 0 (or
    // 0xFFFFFFFF, which runs past the end by itself): the samples then run to the end, as the
    // decoder reads them, and nothing after them can be told apart from samples.
    const bool streamed_data = id == "data" && size == 0 && end - start > 8;
    const uint64_t part_end = streamed_data ? end : std::min(declared_end, end);

    if (++count > kRiffChunksPerLevel) {
      s.truncated = true;
      return {};
    }
    if (id == "LIST" && list_depth < kRiffListDepth && head.size() >= 12) {
      auto list = add_part_named(s, parent, "LIST " + trimmed_text_field(head, 8, 4), "chunk", start, part_end);
      // Past the part limit nothing more can be shown; the walk stops here.
      if (!list) return {};
      auto inner = riff_wave_fields(file, start + 12, part_end, list, list_depth + 1, s, format);
      if (!inner) return inner;
    } else {
      auto part = add_part_named(s, parent, trimmed_text_field(head, 0, 4), "chunk", start, part_end);
      if (!part) return {};
      if (id == "fmt " && size >= 16) {
        auto body_bytes = file.read_at(start + 8, 16);
        if (!body_bytes) return core::err(body_bytes.error());
        core::ByteReader body(*body_bytes);
        if (body.size() == 16) add_format_fields(s, start, part, body, format);
      } else if (id == "data") {
        add_field(s, "wav.data", static_cast<double>(size), {{start + 4, start + 8}}, std::nullopt, part);
        if (streamed_data) return {};
      }
    }
    // Chunks are padded to an even size; the declared size counts, not the cut end.
    start = declared_end + (size & 1);
  }
  return {};
}

void set_time_map(Structure& s, const WaveFormat& format) {
  if (!format.complete || format.sample_rate == 0 || format.block_align == 0) return;
  // Other codecs (ADPCM, ...) have blocks that are not sample frames.
  if (!wave_tag_has_sample_frames(format.tag)) return;
  for (const auto& p : s.parts) {
    if (p.label == "data" && p.kind == "chunk") {
      s.time_map = TimeMap{p.start + 8, p.end, static_cast<double>(format.sample_rate), format.block_align};
      return;
    }
  }
}

}  // namespace

bool wave_tag_has_sample_frames(uint16_t tag) {
  return tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
}

core::Result<void> riff_structure(Structure& s, WindowReader& file) {
  auto head_bytes = file.read_at(0, 12);
  if (!head_bytes) return core::err(head_bytes.error());
  core::ByteReader head(*head_bytes);
  if (head.size() < 12) return core::err("shorter than a RIFF header");
  const uint64_t declared_end = static_cast<uint64_t>(*head.u32le(4)) + 8;
  const uint64_t end = std::min(declared_end, file.size());

  auto riff = add_part_named(s, std::nullopt, "RIFF " + trimmed_text_field(head, 8, 4), "chunk", 0, end);
  add_part(s, riff, "RIFF header", "header", 0, 12);

  WaveFormat format;
  auto walked = riff_wave_fields(file, 12, end, riff, 0, s, format);
  if (!walked) return walked;
  set_time_map(s, format);
  if (declared_end > file.size())
    s.note = fmt::format("the RIFF header declares {} bytes; the file has {}", declared_end, file.size());
  return {};
}

}  // namespace orv::studio
