/*
 * Turns the raw bytes of a FIT field into a double or a text. A base type byte is looked up
 * through a 256-entry index into a table giving width, signedness and invalid pattern, and the
 * decoder reads that many bytes in the message's byte order. Texts bypass the table.
 */
#include "ingest/fit/field_value.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <string_view>

#include "core/byte_reader.hpp"
#include "core/utf8.hpp"

namespace orv::ingest {

namespace {

// The invalid patterns are raw bits at the type's own width, to be compared before any sign
// extension. The z types use 0 instead of the highest value.
constexpr std::array<FitBaseType, 16> kBaseTypes = {{
    {0x00, 1, false, false, 0xFF},                   // enum
    {0x01, 1, true, false, 0x7F},                    // sint8
    {0x02, 1, false, false, 0xFF},                   // uint8
    {0x0A, 1, false, false, 0},                      // uint8z
    {0x0D, 1, false, false, 0xFF},                   // byte
    {0x83, 2, true, false, 0x7FFF},                  // sint16
    {0x84, 2, false, false, 0xFFFF},                 // uint16
    {0x8B, 2, false, false, 0},                      // uint16z
    {0x85, 4, true, false, 0x7FFFFFFF},              // sint32
    {0x86, 4, false, false, 0xFFFFFFFF},             // uint32
    {0x8C, 4, false, false, 0},                      // uint32z
    {0x88, 4, false, true, 0xFFFFFFFF},              // float32
    {0x89, 8, false, true, 0xFFFFFFFFFFFFFFFF},      // float64
    {0x8E, 8, true, false, 0x7FFFFFFFFFFFFFFF},      // sint64
    {0x8F, 8, false, false, 0xFFFFFFFFFFFFFFFF},     // uint64
    {0x90, 8, false, false, 0},                      // uint64z
}};

}  // namespace

// Index into kBaseTypes by the base type byte; -1 for bytes without a number.
constexpr std::array<int8_t, 256> kBaseTypeIndex = [] {
  // Filled with -1 first because 0 is a real index, that of enum.
  std::array<int8_t, 256> index{};
  index.fill(-1);
  for (size_t i = 0; i < kBaseTypes.size(); ++i) index[kBaseTypes[i].id] = static_cast<int8_t>(i);
  return index;
}();

std::optional<FitBaseType> fit_base_type(uint8_t id) {
  int8_t i = kBaseTypeIndex[id];
  if (i < 0) return std::nullopt;
  return kBaseTypes[static_cast<size_t>(i)];
}

// Bytes after the first value are ignored, so an array field gives its first element.
std::optional<double> decode_fit_field_value(std::span<const uint8_t> field, uint8_t base_type, bool big_endian) {
  auto type = fit_base_type(base_type);
  if (!type) return std::nullopt;
  core::ByteReader r(field);
  auto raw = big_endian ? r.uint_be_n(0, type->size) : r.uint_le_n(0, type->size);
  if (!raw) return std::nullopt;
  // Compared as raw bits: for a sint16, 0x7FFF is no value while 0xFFFF is -1.
  if (*raw == type->invalid) return std::nullopt;
  double v;
  if (type->is_float) {
    v = type->size == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(*raw)))
                        : std::bit_cast<double>(*raw);
  } else if (type->is_signed) {
    // Sign-extend from the type's width.
    unsigned shift = 64 - 8 * type->size;
    // Moves the sign bit to the top and shifts back arithmetically: a sint8 0xFE is shifted by 56
    // both ways and becomes -2. For 8-byte types the shift is 0.
    int64_t s = static_cast<int64_t>(*raw << shift) >> shift;
    v = static_cast<double>(s);
  } else {
    // Integers beyond 2^53 may be rounded in a double.
    v = static_cast<double>(*raw);
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Cut before decoding, so leftover bytes after the terminator cannot reach the text. Without a
// zero byte the whole field is used.
std::string fit_field_text(std::span<const uint8_t> field) {
  std::string_view bytes(reinterpret_cast<const char*>(field.data()), field.size());
  auto zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  std::string text = core::decode_utf8_lossy(bytes);
  return std::string(core::trim_white_space(text));
}

}  // namespace orv::ingest
