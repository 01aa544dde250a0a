#pragma once
// The value of a filled slot: a tagged union written with the member "type".
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::studio {

struct TextValue {
  std::string text;
  bool operator==(const TextValue&) const = default;
};

struct NumberValue {
  double value = 0;
  std::optional<std::string> unit;  // "1" means dimensionless
  bool operator==(const NumberValue&) const = default;
};

struct BandValue {
  double lower = 0;
  double upper = 0;
  std::optional<std::string> unit;
  bool operator==(const BandValue&) const = default;
};

struct TimeValue {
  double epoch_s = 0;  // Unix seconds
  std::string iso;     // the same instant as format_iso_utc writes it
  bool operator==(const TimeValue&) const = default;
};

struct PointValue {
  double lat = 0;  // degrees WGS 84
  double lon = 0;
  bool operator==(const PointValue&) const = default;
};

struct BboxValue {
  double south = 0;
  double west = 0;
  double north = 0;
  double east = 0;
  bool operator==(const BboxValue&) const = default;
};

struct ListValue {
  std::vector<std::string> items;
  bool operator==(const ListValue&) const = default;
};

using Value = std::variant<TextValue, NumberValue, BandValue, TimeValue, PointValue, BboxValue, ListValue>;

// The tag: "text", "number", "band", "time", "point", "bbox" or "list".
std::string_view value_type_name(const Value& value);

// A time value whose iso text is format_iso_utc(epoch_s).
Value time_value(double epoch_s);
Value number_value(double value, std::optional<std::string> unit = std::nullopt);
Value text_value(std::string text);

}  // namespace orv::studio
