#pragma once
// What every activity decoder collects: position fixes and per-quantity samples.
#include <map>
#include <optional>
#include <vector>

#include "core/series.hpp"

namespace orv::ingest {

using core::Quantity;
using core::Series;

struct Fix {
  std::optional<double> altitude;  // metres
  std::optional<double> hdop;      // as the file states it
  double time = 0;                 // Unix seconds (UTC)
  double lat = 0;                  // degrees, WGS 84
  double lon = 0;                  // degrees, WGS 84
  bool operator==(const Fix&) const = default;
};

struct ActivityBuilder {
  std::vector<Fix> fixes;                            // in the order found
  std::map<Quantity, core::TimedPoints> samples;     // (time, value), by quantity code
};

struct FinishedActivity {
  std::vector<Fix> fixes;             // sorted by time, no two neighbours with equal times
  std::map<Quantity, Series> series;  // only quantities with points
};

// Keeps the fix when both coordinates are finite, within range and not both zero.
void push_fix(ActivityBuilder& builder, const Fix& fix);
// Keeps the sample when the value is finite.
void add_activity_sample(ActivityBuilder& builder, Quantity quantity, double time, double value);
// Fixes sorted stably in the total order of times, the first of equal times kept;
// samples through series_from_points, the last of equal times kept.
FinishedActivity finish_activity(ActivityBuilder&& builder);

}  // namespace orv::ingest
