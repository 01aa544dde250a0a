#pragma once
// The decision engine: from the bands that independent checks gave for one
// node, the largest group that overlaps and rests on disjoint sensors decides
// the node (solved), or it stays undecided, or is assumed from model bands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/band.hpp"

namespace orv::engine {

// One band taken into a decision; its position in the list is its band index.
struct DecisionBand {
  double lower = 0;                      // the smaller end
  double upper = 0;                      // the larger end
  uint32_t level = 0;                    // the solution's depth, 0 when it has none
  bool firm = true;                      // false for a model-based (soft) band
  std::span<const std::string> sensors;  // sorted, no duplicates; borrowed
};

// Orders the two ends of a solution's band (a band written 7, 3 is [3, 7]);
// a NaN end is refused with InternalError.
DecisionBand decision_band(const BandInterval& band, std::optional<uint32_t> depth, bool model_based,
                           std::span<const std::string> sensors);

struct BandVerdict {
  SolutionRole role = SolutionRole::Open;
  std::optional<double> e_value;
};

struct EngineDecision {
  NodeStatus status = NodeStatus::Undecided;
  std::optional<BandInterval> interval;
  std::optional<uint32_t> depth;
  std::vector<BandVerdict> verdicts;  // one per band, in band order
};

// The maximal cliques of the given firm bands, as ascending lists of indices
// into `firm`, in the order the sweep emits them. Touching bands share one.
std::vector<std::vector<size_t>> firm_cliques(std::span<const DecisionBand> firm);

// Decides a node from its bands in band order. A band end that is NaN is
// refused with InternalError.
EngineDecision decide_bands(std::span<const DecisionBand> bands);

// Judges one band against the decided interval.
BandVerdict band_verdict(double interval_lower, double interval_upper, const DecisionBand& band, bool in_clique);

}  // namespace orv::engine
