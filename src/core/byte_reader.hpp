/*
 * Reads integers, floating-point numbers, text and sub-ranges from a span of bytes at offsets the
 * caller gives. There is no cursor, so calls do not depend on one another, and a failed one
 * returns nullopt. The range check is has(), reached directly or through bytes(), uint_le_n() and
 * uint_be_n(). Signed and floating-point getters reinterpret the unsigned result.
 */
#pragma once
// Every read of outside bytes goes through here: all getters are bounds-checked
// and give nothing past the end. Offsets are 64-bit; checks are written as
// `size > end - start`, never `start + size > end`.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace orv::core {

// The bytes are not copied: they must outlive the reader and every span, text view and sub-reader
// taken from it.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : b_(bytes) {}
  explicit ByteReader(std::string_view bytes)
      : b_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

  uint64_t size() const { return b_.size(); }
  std::span<const uint8_t> span() const { return b_; }
  bool has(uint64_t offset, uint64_t len) const {
    // The first test must come first, because with an offset beyond the end the subtraction would
    // wrap to a huge number. With 10 bytes, offset 8 and length 3, 3 <= 2 fails. Length 0 at
    // offset 10 passes and gives an empty range.
    return offset <= b_.size() && len <= b_.size() - offset;
  }

  std::optional<std::span<const uint8_t>> bytes(uint64_t offset, uint64_t len) const {
    if (!has(offset, len)) return std::nullopt;
    return b_.subspan(offset, len);
  }
  std::optional<std::string_view> text(uint64_t offset, uint64_t len) const {
    auto s = bytes(offset, len);
    if (!s) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(s->data()), s->size());
  }
  // A sub-reader over [offset, offset+len), or nothing when out of range.
  std::optional<ByteReader> sub(uint64_t offset, uint64_t len) const {
    auto s = bytes(offset, len);
    if (!s) return std::nullopt;
    return ByteReader(*s);
  }

  std::optional<uint8_t> u8(uint64_t o) const {
    if (!has(o, 1)) return std::nullopt;
    return b_[o];
  }
  std::optional<uint16_t> u16le(uint64_t o) const { return uint_le<uint16_t>(o); }
  std::optional<uint32_t> u32le(uint64_t o) const { return uint_le<uint32_t>(o); }
  std::optional<uint64_t> u64le(uint64_t o) const { return uint_le<uint64_t>(o); }
  std::optional<uint16_t> u16be(uint64_t o) const { return uint_be<uint16_t>(o); }
  // Three bytes reach 0xFFFFFF at most, so narrowing the 64-bit result to 32 bits loses nothing.
  std::optional<uint32_t> u24be(uint64_t o) const { return uint_be_n(o, 3); }
  std::optional<uint32_t> u32be(uint64_t o) const { return uint_be<uint32_t>(o); }
  std::optional<uint64_t> u64be(uint64_t o) const { return uint_be<uint64_t>(o); }
  std::optional<int16_t> i16le(uint64_t o) const { return as<int16_t>(u16le(o)); }
  std::optional<int32_t> i32le(uint64_t o) const { return as<int32_t>(u32le(o)); }
  std::optional<int64_t> i64le(uint64_t o) const { return as<int64_t>(u64le(o)); }
  std::optional<int16_t> i16be(uint64_t o) const { return as<int16_t>(u16be(o)); }
  std::optional<int32_t> i32be(uint64_t o) const { return as<int32_t>(u32be(o)); }
  std::optional<int64_t> i64be(uint64_t o) const { return as<int64_t>(u64be(o)); }
  std::optional<float> f32le(uint64_t o) const { return bits<float>(u32le(o)); }
  std::optional<double> f64le(uint64_t o) const { return bits<double>(u64le(o)); }
  std::optional<float> f32be(uint64_t o) const { return bits<float>(u32be(o)); }
  std::optional<double> f64be(uint64_t o) const { return bits<double>(u64be(o)); }

  // Big-endian unsigned of 1..8 bytes; more than 8 bytes is refused.
  std::optional<uint64_t> uint_be_n(uint64_t o, uint64_t n) const {
    // A width of 0 is refused rather than read as 0, so it cannot be mistaken for a stored zero.
    if (n == 0 || n > 8 || !has(o, n)) return std::nullopt;
    uint64_t v = 0;
    // The first byte ends up most significant: 01 02 gives 1, then 1 * 256 + 2 = 258.
    for (uint64_t i = 0; i < n; ++i) v = (v << 8) | b_[o + i];
    return v;
  }
  std::optional<uint64_t> uint_le_n(uint64_t o, uint64_t n) const {
    if (n == 0 || n > 8 || !has(o, n)) return std::nullopt;
    uint64_t v = 0;
    // Runs from the last byte to the first, so 01 02 gives 2, then 2 * 256 + 1 = 513. The
    // comparison happens before the decrement, so the body sees n-1 down to 0 although i is
    // unsigned.
    for (uint64_t i = n; i-- > 0;) v = (v << 8) | b_[o + i];
    return v;
  }

 private:
  template <class T>
  std::optional<T> uint_le(uint64_t o) const {
    auto v = uint_le_n(o, sizeof(T));
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
  }
  template <class T>
  std::optional<T> uint_be(uint64_t o) const {
    auto v = uint_be_n(o, sizeof(T));
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
  }
  template <class S, class U>
  static std::optional<S> as(std::optional<U> u) {
    if (!u) return std::nullopt;
    // Source and target have the same width in each use above, so the bits are kept and the sign
    // appears: 0xFFFE becomes -2.
    return static_cast<S>(*u);
  }
  template <class F, class U>
  static std::optional<F> bits(std::optional<U> u) {
    if (!u) return std::nullopt;
    F f;
    // Copies the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0f. F
    // and U must be equally large, as float with uint32_t and double with uint64_t are.
    std::memcpy(&f, &*u, sizeof f);
    return f;
  }

  std::span<const uint8_t> b_;
};

}  // namespace orv::core
