/*
 * Decides one node from the bands given for it. decide_bands sets the firm bands apart, sweeps
 * them into groups with a common point and keeps the groups in which some two bands have disjoint
 * sensors. A single largest kept group solves the node; otherwise the interval is only the hull of
 * the firm bands, or of the soft ones when none is firm. Sensor lists must be sorted and stay
 * alive during the call, because the bands only borrow them.
 */
#include "engine/decision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <tuple>

namespace orv::engine {

namespace {

// The IEEE total order as an unsigned key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
uint64_t total_order_key(double x) {
  // Flipping a negative number's bits puts larger magnitudes lower, and setting a positive
  // number's top bit lifts it above them, so the keys keep -2 < -1 < 1.
  auto bits = std::bit_cast<uint64_t>(x);
  return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

struct Event {
  uint64_t position;
  bool is_end;  // starts sort before ends at one position
  size_t firm_index;
  auto key() const { return std::tie(position, is_end, firm_index); }
};

// Steps past the smaller name on either side, so an unsorted list could skip a shared one. An
// empty list shares nothing and gives true.
bool disjoint(std::span<const std::string> a, std::span<const std::string> b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) return false;
    if (a[i] < b[j])
      ++i;
    else
      ++j;
  }
  return true;
}

// Holds two members whose sensor sets share nothing; a single band never does.
bool independent(const std::vector<size_t>& clique, std::span<const DecisionBand> firm) {
  for (size_t a = 0; a < clique.size(); ++a)
    for (size_t b = a + 1; b < clique.size(); ++b)
      if (disjoint(firm[clique[a]].sensors, firm[clique[b]].sensors)) return true;
  return false;
}

// std::fmax and std::fmin ignore a NaN operand, as the decision needs.
BandInterval hull(std::span<const DecisionBand* const> bands, uint32_t& level) {
  // Reads the first band before the loop, so the list must not be empty.
  BandInterval u{bands.front()->lower, bands.front()->upper};
  level = 0;
  for (const DecisionBand* b : bands) {
    u.lower = std::fmin(u.lower, b->lower);
    u.upper = std::fmax(u.upper, b->upper);
    level = std::max(level, b->level);
  }
  return u;
}

uint32_t one_deeper(uint32_t level) { return level == UINT32_MAX ? level : level + 1; }

}  // namespace

DecisionBand decision_band(const BandInterval& band, std::optional<uint32_t> depth, bool model_based,
                           std::span<const std::string> sensors) {
  // Ordering the ends would hide a NaN, so it is refused here first.
  if (std::isnan(band.lower) || std::isnan(band.upper)) throw InternalError("a band end is not a number");
  DecisionBand d;
  // With ends 3 and NaN both comparisons are false and the band would become [3, 3], which is why
  // the test above comes first.
  d.lower = band.upper < band.lower ? band.upper : band.lower;
  d.upper = band.lower <= band.upper ? band.upper : band.lower;
  d.level = depth.value_or(0);
  d.firm = !model_based;
  d.sensors = sensors;
  return d;
}

std::vector<std::vector<size_t>> firm_cliques(std::span<const DecisionBand> firm) {
  std::vector<Event> events;
  events.reserve(2 * firm.size());
  for (size_t i = 0; i < firm.size(); ++i) {
    events.push_back({total_order_key(firm[i].lower), false, i});
    events.push_back({total_order_key(firm[i].upper), true, i});
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.key() < b.key(); });
  std::vector<std::vector<size_t>> cliques;
  std::set<size_t> active;
  bool added = false;
  for (const Event& e : events) {
    if (!e.is_end) {
      active.insert(e.firm_index);
      added = true;
      continue;
    }
    // Only the first end after a start closes a maximal group; later ends would give subsets of
    // it. Bands [0, 5], [3, 8] and [7, 9] give {0, 1} at 5 and {1, 2} at 8, and nothing at 9.
    if (added) cliques.emplace_back(active.begin(), active.end());
    active.erase(e.firm_index);
    added = false;
  }
  return cliques;
}

BandVerdict band_verdict(double interval_lower, double interval_upper, const DecisionBand& band, bool in_clique) {
  bool agrees = in_clique;
  // A soft band agrees by overlap, touching included; a firm one agrees only as a member of the
  // chosen group.
  if (!in_clique && !band.firm) agrees = std::fmax(band.lower, interval_lower) <= std::fmin(band.upper, interval_upper);
  if (agrees) return {SolutionRole::Corroborating, std::nullopt};
  BandVerdict v{SolutionRole::Declined, std::nullopt};
  // The gap is measured in summed half-widths: band [20, 22] against [10, 14] has gap 6 and w = 1
  // + 2, giving 2. Two single points have w = 0 and get no value.
  const double w = (band.upper - band.lower) * 0.5 + (interval_upper - interval_lower) * 0.5;
  if (w > 0) {
    const double gap = std::fmax(band.lower - interval_upper, interval_lower - band.upper);
    v.e_value = std::fmax(gap, 0.0) / w;
  }
  return v;
}

EngineDecision decide_bands(std::span<const DecisionBand> bands) {
  EngineDecision d;
  if (bands.empty()) return d;
  for (const DecisionBand& b : bands)
    if (std::isnan(b.lower) || std::isnan(b.upper)) throw InternalError("a band end is not a number");

  std::vector<DecisionBand> firm;
  // SIZE_MAX marks a soft band, which has no index among the firm ones.
  std::vector<size_t> firm_of_band(bands.size(), SIZE_MAX);
  std::vector<const DecisionBand*> firm_ptrs, soft_ptrs;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (bands[i].firm) {
      firm_of_band[i] = firm.size();
      firm.push_back(bands[i]);
      firm_ptrs.push_back(&bands[i]);
    } else {
      soft_ptrs.push_back(&bands[i]);
    }
  }

  std::vector<std::vector<size_t>> retained;
  for (auto& clique : firm_cliques(firm))
    if (independent(clique, firm)) retained.push_back(std::move(clique));
  size_t largest = 0;
  for (const auto& c : retained) largest = std::max(largest, c.size());
  const std::vector<size_t>* chosen = nullptr;
  size_t of_largest = 0;
  // Counts every group of the largest size but keeps the first; a count above 1 is a tie and
  // leaves the node unsolved. The pointer stays valid because retained no longer changes.
  for (const auto& c : retained)
    if (c.size() == largest && of_largest++ == 0) chosen = &c;

  if (chosen && of_largest == 1) {
    BandInterval common{firm[chosen->front()].lower, firm[chosen->front()].upper};
    uint32_t level = 0;
    for (size_t m : *chosen) {
      common.lower = std::fmax(common.lower, firm[m].lower);
      common.upper = std::fmin(common.upper, firm[m].upper);
      if (!(common.upper >= common.lower)) throw InternalError("a clique has a common point");
      level = std::max(level, firm[m].level);
    }
    for (size_t i = 0; i < bands.size(); ++i) {
      const bool in_clique =
          firm_of_band[i] != SIZE_MAX && std::binary_search(chosen->begin(), chosen->end(), firm_of_band[i]);
      d.verdicts.push_back(band_verdict(common.lower, common.upper, bands[i], in_clique));
    }
    d.status = NodeStatus::Solved;
    d.interval = common;
    // Only the chosen group's levels count here, not those of declined or soft bands.
    d.depth = one_deeper(level);
    return d;
  }

  // Without a single winner no band is judged, so each role stays open.
  d.verdicts.assign(bands.size(), BandVerdict{SolutionRole::Open, std::nullopt});
  uint32_t level = 0;
  if (!firm_ptrs.empty()) {
    d.status = NodeStatus::Undecided;
    d.interval = hull(firm_ptrs, level);
  } else {
    d.status = NodeStatus::Assumed;
    d.interval = hull(soft_ptrs, level);
  }
  d.depth = one_deeper(level);
  return d;
}

}  // namespace orv::engine
