#pragma once
// Time series of the quantities recorded in activity files.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::core {

// The names are the JSON keys of the series view.
enum class Quantity : uint8_t {
  position = 0,
  altitude = 1,
  heart_rate = 2,
  cadence = 3,
  speed = 4,
  distance = 5,
  step_length = 6,
  stance_time = 7,
  stance_time_balance = 8,
  stance_time_percent = 9,
  vertical_oscillation = 10,
  vertical_ratio = 11,
  power = 12,
  form_power = 13,
  air_power = 14,
  leg_spring_stiffness = 15,
  temperature = 16,
  satellites = 17,
  hdop = 18,
  course = 19,
};

inline constexpr size_t kQuantityCount = 20;

std::string_view quantity_name(Quantity quantity);
std::optional<Quantity> quantity_from_name(std::string_view name);
std::optional<Quantity> quantity_from_code(uint8_t code);
// Every quantity in ascending code.
const std::array<Quantity, kQuantityCount>& all_quantities();

// Times strictly increasing, every time and value finite, both lists of one length.
struct Series {
  Quantity quantity = Quantity::position;
  std::vector<double> times;  // Unix seconds
  std::vector<double> values;
  bool operator==(const Series&) const = default;
};

using TimedPoints = std::vector<std::pair<double, double>>;  // (time, value)

// One series per quantity with any finite pair, in ascending code; pairs are
// sorted by time (stable), and of several pairs at one time the last given wins.
std::vector<Series> series_from_points(const std::map<Quantity, TimedPoints>& points);

}  // namespace orv::core
