/*
 * Builds small media files as byte strings and runs structure walkers over them. Builders nest
 * from the inside out: a body is made first, then wrapped by a function that puts the ID and size
 * in front, so lengths always match the content. walk_bytes writes the finished bytes to a scratch
 * file, opens it and returns the filled Structure with the walker's result. expect_sound_structure
 * then checks rules that hold for any format, and labels_of reduces the parts to names for
 * comparison.
 */
#pragma once
// Small RIFF, ISO base media, Matroska, MP3 and FLAC files built byte by byte,
// and the walk of such bytes through a real file and window reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "support/scratch_folder.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::studio::testing {

// The casts keep the low byte of each shift, so higher bits of v are dropped: le16(0x10203) gives
// 03 02. They are also required, since braces reject a narrowing conversion.
inline std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::string u16be(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string u32be(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string u64be(uint64_t v) { return u32be(uint32_t(v >> 32)) + u32be(uint32_t(v)); }

// RIFF ---------------------------------------------------------------------

inline std::string riff_chunk(std::string_view id, std::string_view body, bool pad = true) {
  // The size counts the body alone, without the 8 header bytes or the pad byte. A body of 3 bytes
  // writes size 3 and takes 12 bytes in total. Passing pad as false leaves an odd chunk unaligned
  // for tests that need one.
  std::string out = std::string(id) + le32(static_cast<uint32_t>(body.size())) + std::string(body);
  if (pad && body.size() % 2) out.push_back('\0');
  return out;
}
inline std::string riff_list(std::string_view type, std::string_view body) {
  // The list type is part of the body, so it adds 4 to the written size.
  return riff_chunk("LIST", std::string(type) + std::string(body));
}
inline std::string riff_file(std::string_view form, std::string_view body) {
  return "RIFF" + le32(static_cast<uint32_t>(4 + body.size())) + std::string(form) + std::string(body);
}
// The 16 common bytes of a format chunk.
inline std::string wave_fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint16_t block_align = 0) {
  // Zero asks for the usual frame size, with bits rounded up to whole bytes: 2 channels of 12 bits
  // give 4. The byte rate follows from it, so 44100 Hz with 4-byte frames writes 176400, and an
  // explicit block_align changes the rate too.
  if (block_align == 0) block_align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * block_align) + le16(block_align) + le16(bits);
}
inline std::string wave_file(std::string_view fmt_body, std::string_view data) {
  return riff_file("WAVE", riff_chunk("fmt ", fmt_body) + riff_chunk("data", data));
}

// ISO base media -------------------------------------------------------------

inline std::string box(std::string_view type, std::string_view payload) {
  // Unlike a RIFF chunk, the size includes the 8 header bytes, so an empty box writes 8.
  return u32be(static_cast<uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
inline std::string full_box(std::string_view type, uint8_t version, std::string_view payload) {
  // One version byte and three zero flag bytes come first, which puts the payload 12 bytes into
  // the box.
  return box(type, std::string{char(version), 0, 0, 0} + std::string(payload));
}
// A movie header: version 0 with 32-bit times, version 1 with 64-bit ones.
inline std::string mvhd_box(uint8_t version, uint64_t creation, uint32_t scale, uint64_t duration) {
  std::string p;
  // The creation time is written twice, the second time as the modification time. A version other
  // than 1 gets the 32-bit layout, where larger times and durations lose their upper half. With
  // the 80 zero bytes the payload is 100 bytes for version 0 and 112 for version 1.
  if (version == 1)
    p = u64be(creation) + u64be(creation) + u32be(scale) + u64be(duration);
  else
    p = u32be(uint32_t(creation)) + u32be(uint32_t(creation)) + u32be(scale) + u32be(uint32_t(duration));
  return full_box("mvhd", version, p + std::string(80, '\0'));
}
// A version 0 track header of 84 payload bytes; width and height are 16.16.
inline std::string tkhd_box(uint32_t width, uint32_t height) {
  // The upper 16 bits hold whole pixels, so 1920 is written as 0x07800000. Values over 65535 do
  // not fit.
  return full_box("tkhd", 0, std::string(72, '\0') + u32be(width << 16) + u32be(height << 16));
}
inline std::string hdlr_box(std::string_view handler) {
  return full_box("hdlr", 0, std::string(4, '\0') + std::string(handler) + std::string(12, '\0') + "name\0");
}
inline std::string stsd_box(std::string_view format) {
  // Declares one sample entry and writes it as a box of 16 bytes whose type is the codec format.
  return full_box("stsd", 0, u32be(1) + box(format, std::string(8, '\0')));
}
inline std::string data_box(uint32_t type_indicator, std::string_view value) {
  // The value starts 8 bytes into the payload, after the type indicator and a zero locale.
  return box("data", u32be(type_indicator) + u32be(0) + std::string(value));
}
inline std::string keys_box(std::initializer_list<std::string_view> names) {
  std::string p = std::string(4, '\0') + u32be(static_cast<uint32_t>(names.size()));
  // Each entry's size includes its own 8 header bytes. The order of names matters, because
  // key_item refers to a key by its position, counted from 1.
  for (auto n : names) p += u32be(static_cast<uint32_t>(8 + n.size())) + "mdta" + std::string(n);
  return box("keys", p);
}
// An item of an item list named by a key index.
inline std::string key_item(uint32_t index, std::string_view payload) {
  // The index stands where a box has its four-letter type, so box cannot build this.
  return u32be(static_cast<uint32_t>(8 + payload.size())) + u32be(index) + std::string(payload);
}

// Matroska -------------------------------------------------------------------

// The ID as written (marker bits included), big-endian in its shortest form.
inline std::string ebml_id(uint64_t id) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8)
    if (id >> shift || !out.empty() || shift == 0) out.push_back(char(id >> shift));
  return out;
}
// A size in the given number of bytes (1 to 8).
inline std::string ebml_size(uint64_t size, int len = 8) {
  std::string out(len, '\0');
  // The marker bit sits just above the 7 × len value bits and tells a reader the length. Size 6 in
  // one byte becomes 0x86; in eight bytes the first byte is 0x01. The size must stay below the
  // marker, and setting every value bit means unknown size, so one byte can state at most 126.
  uint64_t v = size | (uint64_t{1} << (7 * len));
  for (int i = len - 1; i >= 0; --i, v >>= 8) out[i] = char(v);
  return out;
}
inline std::string ebml_unknown_size() { return std::string{char(0x01)} + std::string(7, char(0xFF)); }
inline std::string ebml(uint64_t id, std::string_view data) {
  // The size takes eight bytes here whatever the data, so data starts at the ID length plus 8.
  // Tests rely on that when they check ranges.
  return ebml_id(id) + ebml_size(data.size()) + std::string(data);
}
inline std::string ebml_uint(uint64_t id, uint64_t v, int len) {
  std::string data(len, '\0');
  // Fills from the last byte back, so 1920 in two bytes is 07 80. Bits beyond len bytes are lost.
  for (int i = len - 1; i >= 0; --i, v >>= 8) data[i] = char(v);
  return ebml(id, data);
}
inline std::string ebml_f64(uint64_t id, double v) {
  uint64_t bits;
  // Copies the bit pattern instead of converting the number. Shifting the integer afterwards gives
  // big-endian bytes on any host.
  std::memcpy(&bits, &v, 8);
  return ebml(id, u64be(bits));
}
inline std::string ebml_f32(uint64_t id, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return ebml(id, u32be(bits));
}
inline std::string ebml_header() { return ebml(0x1A45DFA3, ebml(0x4282, "webm")); }

// ID3 and FLAC --------------------------------------------------------------

inline std::string id3v2_header(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3) {
  // The four size bytes go in as given, without encoding, so a test can also write bytes with the
  // high bit set. In ID3v2 each carries 7 bits: 0, 0, 2, 1 means 257.
  return std::string("ID3\x04\x00\x00", 6) + std::string{char(s0), char(s1), char(s2), char(s3)};
}
inline std::string flac_block(uint8_t type, bool last, std::string_view body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  // The top bit of the first byte marks the last metadata block, and the length takes 24 bits. A
  // 34-byte body writes 00 00 22 in hex.
  return std::string{char(type | (last ? 0x80 : 0)), char(n >> 16), char(n >> 8), char(n)} + std::string(body);
}
// 34 bytes of STREAMINFO.
inline std::string flac_stream_info(uint32_t rate, uint32_t channels, uint64_t samples, uint32_t bits = 16) {
  std::string b(34, '\0');
  // From byte 10 on, 20 bits of rate, 3 of channels less one, 5 of bit depth less one and 36 of
  // sample count are packed without gaps. 44100 Hz (0x0AC44), 2 channels and 16 bits give 0A C4
  // 42, then F0 with the top four sample bits in its low half. The remaining fields stay zero.
  b[10] = char(rate >> 12);
  b[11] = char(rate >> 4);
  b[12] = char(((rate & 15) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
  b[13] = char((((bits - 1) & 15) << 4) | ((samples >> 32) & 15));
  b[14] = char(samples >> 24);
  b[15] = char(samples >> 16);
  b[16] = char(samples >> 8);
  b[17] = char(samples);
  return b;
}

// Walking ------------------------------------------------------------------

struct Walked {
  Structure s;
  core::Result<void> result;
};

template <class Walker>
Walked walk_bytes(std::string_view format, std::string_view bytes, Walker walker, bool whole_file_part = false) {
  // Declared before the file and the reader, so it is destroyed after them and the folder outlives
  // the open file.
  orv::testing::ScratchFolder folder(std::string(format) + "_walk");
  std::string path = folder.write("file", bytes);
  auto file = platform::OpenFile::open(path);
  EXPECT_TRUE(file.ok());
  WindowReader reader(*file, bytes.size());
  Walked w;
  w.s.format = std::string(format);
  // Must run before the walker: the whole-file part then takes index 0, and the walker's own parts
  // follow it.
  if (whole_file_part) add_part(w.s, std::nullopt, "file", "file", 0, bytes.size());
  w.result = walker(w.s, reader);
  return w;
}

// What every structure must keep: ids in order, parents earlier, every part
// and field range starting inside the file and not ending before it starts.
inline void expect_sound_structure(const Structure& s, uint64_t size) {
  // The id has to equal the index, since fields and children refer to parts by that number. A
  // parent with a smaller id rules out cycles. Starts may equal the file size, as for empty data
  // at the very end. Ends are compared with the start alone, not with the file size.
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const auto& p = s.parts[i];
    EXPECT_EQ(p.id, i);
    if (p.parent) {
      EXPECT_LT(*p.parent, p.id) << p.label;
    }
    EXPECT_LE(p.start, size) << p.label;
    EXPECT_LE(p.start, p.end) << p.label;
  }
  for (const auto& f : s.fields) {
    if (f.part) {
      EXPECT_LT(*f.part, s.parts.size()) << f.name;
    }
    for (const auto& r : f.ranges) {
      EXPECT_LE(r.start, size) << f.name;
      EXPECT_LE(r.start, r.end) << f.name;
    }
  }
}

inline std::vector<std::string> labels_of(const Structure& s) {
  std::vector<std::string> out;
  for (const auto& p : s.parts) out.push_back(p.label);
  return out;
}

inline const StructureField* field_named(const Structure& s, std::string_view name) { return s.find_field(name); }

}  // namespace orv::studio::testing
