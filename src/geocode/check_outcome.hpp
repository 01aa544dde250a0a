#pragma once
// What one claim check gives for one node: the part of a Solution the check
// fills; the claim test run completes it (ids, sensors, role).
#include <cstdint>
#include <optional>
#include <string>

#include "geocode/report.hpp"

namespace orv::geocode {

// A span of Unix seconds, start <= end.
struct SearchedSpan {
  double start = 0;
  double end = 0;
  bool operator==(const SearchedSpan&) const = default;
};

struct CheckOutcome {
  std::optional<BandInterval> band;      // Unix seconds the node may take
  std::optional<SearchedSpan> searched;  // the span that was searched
  std::string detail;
  std::optional<uint32_t> depth;  // 2 when the check measured something
  std::optional<Basis> basis;     // derived when the check measured something
  SolutionOutcome outcome = SolutionOutcome::Unmeasured;
};

}  // namespace orv::geocode
