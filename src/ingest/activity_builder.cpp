/*
 * Collects what the decoders find and puts it in final order. Unusable fixes and values are
 * dropped on entry; sorting, removing repeated times and building the series wait for
 * finish_activity, which empties the builder.
 */
#include "ingest/activity_builder.hpp"
#include "core/geo.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace orv::ingest {

namespace {

// A key whose unsigned order is the IEEE total order of doubles:
// -NaN < -inf < negatives < -0 < +0 < positives < +inf < +NaN.
uint64_t total_order_key(double x) {
  // Inverting a negative's bits reverses their order, so -2 sorts below -1; setting the top bit
  // lifts positives above them. A plain < on times would break the sort's ordering rule once a NaN
  // appears.
  uint64_t u = std::bit_cast<uint64_t>(x);
  return (u >> 63) ? ~u : (u | (uint64_t{1} << 63));
}

}  // namespace

void push_fix(ActivityBuilder& builder, const Fix& fix) {
  if (!core::is_valid_lat_lon(fix.lat, fix.lon)) return;
  if (fix.lat == 0 && fix.lon == 0) return;
  builder.fixes.push_back(fix);
}

void add_activity_sample(ActivityBuilder& builder, Quantity quantity, double time, double value) {
  if (!std::isfinite(value)) return;
  builder.samples[quantity].emplace_back(time, value);
}

FinishedActivity finish_activity(ActivityBuilder&& builder) {
  FinishedActivity out;
  std::vector<Fix> fixes = std::move(builder.fixes);
  std::stable_sort(fixes.begin(), fixes.end(), [](const Fix& a, const Fix& b) {
    return total_order_key(a.time) < total_order_key(b.time);
  });
  out.fixes.reserve(fixes.size());
  for (auto& f : fixes) {
    // The stable sort makes the fix found first the one kept. NaN times never compare equal, so
    // all of those stay.
    if (!out.fixes.empty() && out.fixes.back().time == f.time) continue;
    out.fixes.push_back(std::move(f));
  }
  for (auto& s : core::series_from_points(builder.samples)) {
    if (s.times.empty()) continue;
    Quantity q = s.quantity;
    out.series.emplace(q, std::move(s));
  }
  builder.samples.clear();
  return out;
}

}  // namespace orv::ingest
