#include "studio/structure/mp3.hpp"

#include <algorithm>

namespace orv::studio {

namespace {

constexpr uint64_t kId3v1Size = 128;

// 28 bits in four bytes of seven bits each, most significant first.
uint64_t sync_safe(const core::ByteReader& b, uint64_t at) {
  uint64_t v = 0;
  for (uint64_t i = 0; i < 4; ++i) v = (v << 7) | (*b.u8(at + i) & 0x7F);
  return v;
}

}  // namespace

core::Result<void> mp3_structure(Structure& s, WindowReader& file) {
  const uint64_t size = file.size();
  auto head_bytes = file.read_at(0, 10);
  if (!head_bytes) return core::err(head_bytes.error());
  core::ByteReader head(*head_bytes);

  uint64_t audio_start = 0;
  if (head.size() == 10 && *head.text(0, 3) == "ID3") {
    const uint64_t tag_end = sync_safe(head, 6) + 10;
    auto tag = add_part(s, std::nullopt, "ID3v2 tag", "tag", 0, std::min(tag_end, size));
    add_part(s, tag, "ID3v2 header", "header", 0, 10);
    audio_start = tag_end;
  }

  uint64_t audio_end = size;
  bool id3v1 = false;
  if (size >= kId3v1Size) {
    auto tail = file.read_at(size - kId3v1Size, 3);
    if (!tail) return core::err(tail.error());
    if (*tail == "TAG") {
      id3v1 = true;
      audio_end = size - kId3v1Size;
    }
  }
  // A tag that claims more than the file holds leaves an empty part at the end.
  add_part(s, std::nullopt, "audio frames", "data", std::min(audio_start, audio_end), audio_end);
  if (id3v1) add_part(s, std::nullopt, "ID3v1 tag", "tag", size - kId3v1Size, size);
  return {};
}

}  // namespace orv::studio
