#pragma once
// One node's decision from the report's solutions: gathers the node's band
// solutions, lets the engine decide, and marks each solution's role.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/report.hpp"

namespace orv::geocode {

using SensorSet = std::vector<std::string>;  // sorted by byte order, no duplicates

struct Decision {
  Node node;
  std::optional<BandInterval> located;  // the node's value when solved
};

// For each solution in order, the set of its read sensors.
std::vector<SensorSet> solution_sensor_sets(std::span<const Solution> solutions);

// Decides the node `node_id` and writes role and margin into its solutions.
// There must be a sensor set per solution and a band on every band outcome;
// a broken promise throws engine::InternalError.
Decision decide(std::string_view node_id, NodeQuantity quantity, std::vector<Solution>& solutions,
                std::span<const SensorSet> sensor_sets);

}  // namespace orv::geocode
