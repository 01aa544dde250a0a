/*
 * Prepares sensor sets for a list of solutions and settles one node at a time from that list. Sets
 * and solutions are matched by index, so the list must keep its order between solution_sensor_sets
 * and decide. A call to decide changes only the solutions of its own node.
 */
#include "geocode/decide.hpp"

#include <algorithm>

#include "engine/decision.hpp"

namespace orv::geocode {

std::vector<SensorSet> solution_sensor_sets(std::span<const Solution> solutions) {
  std::vector<SensorSet> sets;
  sets.reserve(solutions.size());
  for (const Solution& s : solutions) {
    SensorSet set = s.read_sensors;
    // Sorting must come first, because std::unique removes only neighbouring duplicates.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    sets.push_back(std::move(set));
  }
  return sets;
}

Decision decide(std::string_view node_id, NodeQuantity quantity, std::vector<Solution>& solutions,
                std::span<const SensorSet> sensor_sets) {
  if (sensor_sets.size() < solutions.size()) throw engine::InternalError("a sensor set for every solution");
  std::vector<size_t> noted;
  std::vector<engine::DecisionBand> bands;
  for (size_t i = 0; i < solutions.size(); ++i) {
    const Solution& s = solutions[i];
    if (s.node != node_id || s.outcome != SolutionOutcome::Band) continue;
    if (!s.band) throw engine::InternalError("band outcome");
    // Keeps noted[k] as the position of bands[k] in solutions, so that verdict k can be written
    // back below.
    noted.push_back(i);
    bands.push_back(engine::decision_band(*s.band, s.depth, s.model_based, sensor_sets[i]));
  }

  Decision d;
  d.node.id = std::string(node_id);
  d.node.quantity = quantity;
  d.node.unit = std::string("s");  // not `= "s"`: g++ 12 warns falsely (-Wrestrict) on that
  d.node.status = NodeStatus::Undecided;
  // Without bands the engine is not asked, and the node stays Undecided with neither value nor
  // carried interval.
  if (!bands.empty()) {
    engine::EngineDecision e = engine::decide_bands(bands);
    d.node.status = e.status;
    d.node.depth = e.depth;
    d.node.basis = Basis::Derived;
    if (e.status == NodeStatus::Undecided)
      d.node.carried = e.interval;
    else
      d.node.value = e.interval;
    if (e.status == NodeStatus::Solved) d.located = e.interval;
    for (size_t k = 0; k < noted.size(); ++k) {
      solutions[noted[k]].role = e.verdicts[k].role;
      solutions[noted[k]].margin = e.verdicts[k].e_value;
    }
  }
  // Excluded solutions never reach the engine, so their role follows from the node's final status.
  const SolutionRole excluded_role = d.node.status == NodeStatus::Solved ? SolutionRole::Declined : SolutionRole::Open;
  for (Solution& s : solutions)
    if (s.node == node_id && s.outcome == SolutionOutcome::Excluded) s.role = excluded_role;
  return d;
}

}  // namespace orv::geocode
