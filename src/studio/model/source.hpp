#pragma once
// What a value was read from: a tagged union written with the member "type".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orv::studio {

struct BytesSource {
  uint64_t start = 0;  // byte offsets in the file, end exclusive
  uint64_t end = 0;
  std::optional<std::string> label;
  bool operator==(const BytesSource&) const = default;
};

struct PartSource {
  uint32_t id = 0;  // a part of the file's byte structure
  bool operator==(const PartSource&) const = default;
};

struct TimeSource {
  double start_s = 0;  // seconds from the start of the recording
  double end_s = 0;
  bool operator==(const TimeSource&) const = default;
};

struct SlotSource {
  std::string slot;  // another slot of the same record
  bool operator==(const SlotSource&) const = default;
};

struct ExternalSource {
  std::string label;
  std::optional<std::string> iri;
  bool operator==(const ExternalSource&) const = default;
};

using Source = std::variant<BytesSource, PartSource, TimeSource, SlotSource, ExternalSource>;

// The tag: "bytes", "part", "time", "slot" or "external".
std::string_view source_type_name(const Source& source);

}  // namespace orv::studio
