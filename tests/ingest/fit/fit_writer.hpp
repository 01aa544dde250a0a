/*
 * Appends encoded messages to one growing body and adds the file header and CRCs only in finish(),
 * which leaves the writer unchanged and can be called again with other options. define() writes a
 * definition and also remembers its field sizes and byte order under the local number; data() and
 * compressed() write a header byte and then share content(), which lays out the values from that
 * memory. A local number must therefore be defined before it is used, except through raw(), which
 * bypasses the lookup.
 */
#pragma once
// A small FIT encoder for fixtures: file header, definition and data messages,
// header and file CRCs.
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::ingest::testing {

// Works on four bits at a time, low half of the byte first, so 16 table entries are enough. From
// crc 0, byte 0x01 gives 0xCC01 after the first half and 0xC0C1 after the second.
inline uint16_t fit_crc(uint16_t crc, uint8_t byte) {
  static const uint16_t table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                     0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  uint16_t tmp = table[crc & 0xF];
  crc = static_cast<uint16_t>((crc >> 4) & 0x0FFF);
  crc = static_cast<uint16_t>(crc ^ tmp ^ table[byte & 0xF]);
  tmp = table[crc & 0xF];
  crc = static_cast<uint16_t>((crc >> 4) & 0x0FFF);
  crc = static_cast<uint16_t>(crc ^ tmp ^ table[(byte >> 4) & 0xF]);
  return crc;
}

// Covers from up to but not including to; an empty range gives 0. The index is unchecked, so to
// must not exceed the size.
inline uint16_t fit_crc(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  uint16_t crc = 0;
  for (size_t i = from; i < to; ++i) crc = fit_crc(crc, bytes[i]);
  return crc;
}

inline uint64_t f32(float f) { return std::bit_cast<uint32_t>(f); }
inline uint64_t f64(double d) { return std::bit_cast<uint64_t>(d); }
// Passing through uint32_t keeps the upper half zero: -1 becomes 0xFFFFFFFF, where a direct
// conversion would set all 64 bits.
inline uint64_t s32(int32_t v) { return static_cast<uint32_t>(v); }
inline uint64_t s16(int16_t v) { return static_cast<uint16_t>(v); }

// A field's value: an integer (raw bits, written in the field's size and the
// definition's byte order) or bytes written as they stand (zero-padded).
using FitValue = std::variant<uint64_t, std::string>;

struct FitFieldSpec {
  uint8_t number;
  uint8_t size;
  uint8_t base_type;
};

// The third byte names the developer, where a native field has its base type; the type of a
// developer field comes from its description message.
struct FitDevFieldSpec {
  uint8_t number;
  uint8_t size;
  uint8_t developer_index;
};

class FitWriter {
 public:
  // Needs at least 12, since finish() always writes twelve fixed bytes and offset() counts on this
  // size.
  explicit FitWriter(uint8_t header_size = 14) : header_size_(header_size) {}

  FitWriter& define(uint8_t local, uint16_t global, std::vector<FitFieldSpec> fields,
                    std::vector<FitDevFieldSpec> dev = {}, uint8_t architecture = 0) {
    bool big = architecture == 1;
    // 0x40 marks a definition and 0x20 announces a developer list, so local type 3 with developer
    // fields gives 0x63.
    body_.push_back(static_cast<uint8_t>(0x40 | (dev.empty() ? 0 : 0x20) | (local & 0x0F)));
    body_.push_back(0);
    body_.push_back(architecture);
    put(global, 2, big);
    body_.push_back(static_cast<uint8_t>(fields.size()));
    for (const auto& f : fields) body_.insert(body_.end(), {f.number, f.size, f.base_type});
    if (!dev.empty()) {
      body_.push_back(static_cast<uint8_t>(dev.size()));
      for (const auto& f : dev) body_.insert(body_.end(), {f.number, f.size, f.developer_index});
    }
    // Replaces any earlier definition of this local number. It comes last because the lists are
    // moved from and the loops above still read them.
    defs_[local] = {std::move(fields), std::move(dev), big};
    return *this;
  }

  // Values in definition order: the fields, then the developer fields.
  FitWriter& data(uint8_t local, const std::vector<FitValue>& values) {
    body_.push_back(static_cast<uint8_t>(local & 0x0F));
    return content(local, values);
  }

  FitWriter& compressed(uint8_t local, uint8_t time_offset, const std::vector<FitValue>& values) {
    // Only two bits hold the local type, so it must be 0 to 3. Local type 1 with offset 10 gives
    // 0xAA.
    body_.push_back(static_cast<uint8_t>(0x80 | ((local & 0x3) << 5) | (time_offset & 0x1F)));
    return content(local, values);
  }

  FitWriter& raw(std::vector<uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  size_t body_size() const { return body_.size(); }
  // The offset in the finished file of the next byte written.
  size_t offset() const { return header_size_ + body_.size(); }

  // The whole file. `data_size` overrides the header's data size.
  std::vector<uint8_t> finish(bool file_crc = true, std::optional<uint32_t> data_size = {}) const {
    std::vector<uint8_t> out;
    out.push_back(header_size_);
    out.push_back(0x20);  // protocol 2.0
    out.push_back(0x08);  // profile version, little-endian
    out.push_back(0x52);
    // Counts the body alone, without header or file CRC.
    uint32_t size = data_size.value_or(static_cast<uint32_t>(body_.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), {'.', 'F', 'I', 'T'});
    if (header_size_ >= 14) {
      uint16_t crc = fit_crc(out, 0, 12);
      out.push_back(static_cast<uint8_t>(crc));
      out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    while (out.size() < header_size_) out.push_back(0);
    out.insert(out.end(), body_.begin(), body_.end());
    if (file_crc) {
      // Taken over header and body before its own two bytes are appended, low byte first.
      uint16_t crc = fit_crc(out, 0, out.size());
      out.push_back(static_cast<uint8_t>(crc));
      out.push_back(static_cast<uint8_t>(crc >> 8));
    }
    return out;
  }

 private:
  struct Def {
    std::vector<FitFieldSpec> fields;
    std::vector<FitDevFieldSpec> dev;
    bool big = false;
  };

  void put(uint64_t v, size_t size, bool big) {
    for (size_t i = 0; i < size; ++i) {
      size_t shift = big ? (size - 1 - i) : i;
      // Sizes above 8 are padded with zeros, as shifting a 64-bit value by 64 or more is
      // undefined. Big-endian 0x0102 in two bytes is written as 01 02.
      body_.push_back(shift < 8 ? static_cast<uint8_t>(v >> (8 * shift)) : 0);
    }
  }

  void put_value(const FitValue& v, size_t size, bool big) {
    if (const auto* n = std::get_if<uint64_t>(&v)) {
      put(*n, size, big);
      return;
    }
    const std::string& s = std::get<std::string>(v);
    // Text ignores the byte order and is cut or zero-padded to the field size.
    for (size_t i = 0; i < size; ++i) body_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }

  FitWriter& content(uint8_t local, const std::vector<FitValue>& values) {
    // Throws std::out_of_range if the local number was never defined.
    const Def& d = defs_.at(local);
    size_t i = 0;
    // Missing values are written as zero and surplus ones ignored, so the message always has its
    // defined length.
    for (const auto& f : d.fields) put_value(i < values.size() ? values[i++] : FitValue{uint64_t{0}}, f.size, d.big);
    for (const auto& f : d.dev) put_value(i < values.size() ? values[i++] : FitValue{uint64_t{0}}, f.size, d.big);
    return *this;
  }

  uint8_t header_size_;
  std::vector<uint8_t> body_;
  std::map<uint8_t, Def> defs_;
};

}  // namespace orv::ingest::testing
