/*
 * Lists the metadata blocks of a FLAC file and the audio data behind them, reading only block
 * headers and the start of STREAMINFO. flac_structure hops from header to header by the stored
 * lengths and passes STREAMINFO to add_stream_info.
 */
#include "studio/structure/flac.hpp"

#include <array>

namespace orv::studio {

namespace {

constexpr std::array<std::string_view, 7> kBlockNames = {"STREAMINFO",     "PADDING",  "APPLICATION", "SEEKTABLE",
                                                         "VORBIS_COMMENT", "CUESHEET", "PICTURE"};

// b is the STREAMINFO block's header offset, info its 18 first data bytes.
void add_stream_info(Structure& s, uint64_t b, const core::ByteReader& info, uint32_t part) {
  // The caller must supply 18 bytes, since the reads are not tested.
  const uint64_t b10 = *info.u8(10), b11 = *info.u8(11), b12 = *info.u8(12), b13 = *info.u8(13);
  // The rate has 20 bits: 0x0A, 0xC4 and the high half of 0x42 give 0x0AC44 = 44100. The next
  // three bits hold the channels less one, so 0x42 means 2.
  const uint64_t rate = (b10 << 12) | (b11 << 4) | (b12 >> 4);
  const uint64_t channels = ((b12 >> 1) & 7) + 1;
  const uint64_t samples = ((b13 & 15) << 32) | *info.u32be(14);
  // Data byte 10 lies at b + 14 because the block header takes 4 bytes.
  add_field(s, "flac.sample_rate", static_cast<double>(rate), {{b + 14, b + 17}}, std::nullopt, part);
  add_field(s, "flac.channels", static_cast<double>(channels), {{b + 16, b + 17}}, std::nullopt, part);
  // A sample count of 0 means unknown in FLAC, so no duration is given.
  if (rate != 0 && samples != 0)
    add_field(s, "flac.duration_s", static_cast<double>(samples) / static_cast<double>(rate), {{b + 14, b + 22}},
              std::nullopt, part);
}

}  // namespace

std::string_view flac_block_label(uint8_t type) {
  return type < kBlockNames.size() ? kBlockNames[type] : std::string_view("metadata block");
}

core::Result<void> flac_structure(Structure& s, WindowReader& file) {
  const uint64_t size = file.size();
  add_part(s, std::nullopt, "\"fLaC\"", "header", 0, 4);
  uint64_t offset = 4;
  while (true) {
    auto head_bytes = file.read_at(offset, 4);
    if (!head_bytes) return core::err(head_bytes.error());
    core::ByteReader head(*head_bytes);
    if (head.size() < 4) return core::err("metadata block header past the end");
    // The top bit marks the last metadata block, the other seven give the type.
    const uint8_t type = *head.u8(0) & 0x7F;
    const bool last = (*head.u8(0) & 0x80) != 0;
    const uint64_t length = *head.u24be(1);
    const uint64_t block_end = offset + 4 + length;
    auto part = add_part(s, std::nullopt, flac_block_label(type), "block", offset, block_end);
    // The file decides how many blocks there are; the part limit ends them.
    if (!part) return {};
    if (type == 0 && length >= 18) {
      auto info = file.read_at(offset + 4, 18);
      if (!info) return core::err(info.error());
      if (info->size() == 18) add_stream_info(s, offset, core::ByteReader(*info), *part);
    }
    // A block that reaches the end of the file ends the walk even without the last flag. Each step
    // moves on by at least 4 bytes.
    if (!last && block_end < size) {
      offset = block_end;
      continue;
    }
    if (block_end < size) add_part(s, std::nullopt, "audio frames", "data", block_end, size);
    return {};
  }
}

}  // namespace orv::studio
