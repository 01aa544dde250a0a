/*
 * Translates quantities to and from names and codes, and turns raw pairs into ordered series.
 * Names, codes and the list of all quantities rest on one rule: the enum values run from 0 to
 * kQuantityCount - 1 without gaps, so a value serves directly as a table index.
 */
#include "core/series.hpp"

#include <algorithm>
#include <cmath>

namespace orv::core {

namespace {

// Entries stand in the order of the enum values. Too few entries would still compile and leave
// empty names at the end.
constexpr std::array<std::string_view, kQuantityCount> kNames = {
    "position",         "altitude",
    "heart_rate",       "cadence",
    "speed",            "distance",
    "step_length",      "stance_time",
    "stance_time_balance", "stance_time_percent",
    "vertical_oscillation", "vertical_ratio",
    "power",            "form_power",
    "air_power",        "leg_spring_stiffness",
    "temperature",      "satellites",
    "hdop",             "course",
};

}  // namespace

std::string_view quantity_name(Quantity quantity) {
  // A value cast from outside the enum gives an empty name instead of a read past the table.
  auto code = static_cast<size_t>(quantity);
  return code < kNames.size() ? kNames[code] : std::string_view{};
}

std::optional<Quantity> quantity_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Quantity>(i);
  return std::nullopt;
}

std::optional<Quantity> quantity_from_code(uint8_t code) {
  if (code >= kQuantityCount) return std::nullopt;
  return static_cast<Quantity>(code);
}

const std::array<Quantity, kQuantityCount>& all_quantities() {
  static const std::array<Quantity, kQuantityCount> all = [] {
    std::array<Quantity, kQuantityCount> a{};
    for (size_t i = 0; i < kQuantityCount; ++i) a[i] = static_cast<Quantity>(i);
    return a;
  }();
  return all;
}

std::vector<Series> series_from_points(const std::map<Quantity, TimedPoints>& points) {
  std::vector<Series> out;
  for (const auto& [quantity, pairs] : points) {
    TimedPoints kept;
    kept.reserve(pairs.size());
    for (const auto& p : pairs)
      if (std::isfinite(p.first) && std::isfinite(p.second)) kept.push_back(p);
    // Stability keeps pairs of equal time in their given order, which the overwrite below relies
    // on: (10,1), (5,2), (10,3) becomes times 5, 10 with values 2, 3.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Series series;
    series.quantity = quantity;
    for (const auto& [t, v] : kept) {
      if (!series.times.empty() && series.times.back() == t) {
        series.values.back() = v;  // the last pair given at one time wins
      } else {
        series.times.push_back(t);
        series.values.push_back(v);
      }
    }
    if (!series.times.empty()) out.push_back(std::move(series));
  }
  return out;
}

}  // namespace orv::core
