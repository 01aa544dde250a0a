#pragma once
// Values of FIT fields by base type.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orv::ingest {

struct FitBaseType {
  uint8_t id = 0;     // the byte as written
  uint8_t size = 1;   // bytes of one value
  bool is_signed = false;
  bool is_float = false;
  uint64_t invalid = 0;  // raw bits that mean "no value"
};

// The numeric base types; nothing for any other byte (string among them).
std::optional<FitBaseType> fit_base_type(uint8_t id);

// The field's first value, or nothing when the field is too short, its type
// holds no number, the value is the type's invalid one, or it is not finite.
std::optional<double> decode_fit_field_value(std::span<const uint8_t> field, uint8_t base_type, bool big_endian);

// The bytes before the first zero byte, lossy UTF-8, trimmed.
std::string fit_field_text(std::span<const uint8_t> field);

}  // namespace orv::ingest
