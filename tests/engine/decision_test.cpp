/*
 * Checks how a set of number bands, each firm or soft and tied to some sensors, is turned into one
 * decision. The first tests fix single rules with small hand-made bands: ordering of ends,
 * touching bands, widths of zero and depth. The last one builds thousands of random sets and
 * compares the engine with brute_force, which tries each subset of the firm bands and is slow but
 * direct. Cliques, status, interval, roles and e-values must all match, so a change of rule has to
 * be made in both places.
 */
#include "engine/decision.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orv::engine {
namespace {

using Sensors = std::vector<std::string>;

// decision_band takes the opposite flag, true for a soft band, so `firm` is negated here.
DecisionBand band(double lo, double hi, const Sensors& s, bool firm = true, uint32_t level = 0) {
  return decision_band({lo, hi}, level, !firm, s);
}

TEST(DecisionEngine, NotANumberBandEndIsRefused) {
  const Sensors a{"a"};
  EXPECT_THROW(band(std::nan(""), 2, a), InternalError);
  EXPECT_THROW(band(2, std::nan(""), a), InternalError);
  std::vector<DecisionBand> bands = {band(0, 1, a), band(1, 2, a)};
  // Ends can be changed after a band is built, so decide_bands has to check for NaN again and
  // cannot rely on decision_band having done it.
  bands[1].upper = std::nan("");
  EXPECT_THROW(decide_bands(bands), InternalError);
}

TEST(DecisionEngine, ReversedBandIsOrdered) {
  DecisionBand b = decision_band({7, 3}, std::nullopt, false, {});
  EXPECT_EQ(b.lower, 3);
  EXPECT_EQ(b.upper, 7);
  // A band given without a level counts as level 0.
  EXPECT_EQ(b.level, 0u);
  EXPECT_TRUE(b.firm);
}

TEST(DecisionEngine, TouchingBandsShareOneClique) {
  const Sensors a{"a"}, b{"b"};
  const std::vector<DecisionBand> bands = {band(0, 5, a), band(5, 9, b)};
  // Band ends are inclusive, so the single point 5 belongs to both bands and they form one clique.
  EXPECT_EQ(firm_cliques(bands), (std::vector<std::vector<size_t>>{{0, 1}}));
  EngineDecision d = decide_bands(bands);
  EXPECT_EQ(d.status, NodeStatus::Solved);
  // The shared interval has no width and still counts as solved, because the two bands have
  // different sensors.
  EXPECT_EQ(d.interval, (BandInterval{5, 5}));
}

TEST(DecisionEngine, ZeroWidthsGiveNoEValue) {
  const Sensors none;
  // The e-value is the gap divided by the mean of the two widths. Both widths are 0 here, so there
  // is nothing to divide by and the value stays empty.
  BandVerdict v = band_verdict(3, 3, band(5, 5, none), false);
  EXPECT_EQ(v.role, SolutionRole::Declined);
  EXPECT_FALSE(v.e_value);
  BandVerdict soft = band_verdict(101, 103, band(104, 106, none, false), false);
  EXPECT_EQ(soft.role, SolutionRole::Declined);
  // The gap from 103 to 104 is 1 and the mean width is (2 + 2) / 2 = 2, giving 0.5.
  EXPECT_DOUBLE_EQ(*soft.e_value, 0.5);
}

TEST(DecisionEngine, DepthIsOneBelowTheDeepestMember) {
  const Sensors a{"a"}, b{"b"};
  // The first two bands meet in 5 to 10 and the deeper of them has level 4, so the depth is 5. The
  // soft band at level 9 misses that interval and has no say.
  const std::vector<DecisionBand> bands = {band(0, 10, a, true, 2), band(5, 15, b, true, 4), band(30, 31, a, false, 9)};
  EngineDecision d = decide_bands(bands);
  EXPECT_EQ(d.status, NodeStatus::Solved);
  EXPECT_EQ(d.depth, 5u);  // soft bands do not deepen a solved node
  const std::vector<DecisionBand> top = {band(0, 1, a, true, UINT32_MAX)};
  // The added level stops at the largest value instead of wrapping round to 0.
  EXPECT_EQ(decide_bands(top).depth, UINT32_MAX);
}

// The reference the sweep is checked against: every subset of the firm bands.
struct Brute {
  // Members are positions among the firm bands only, not among all the bands.
  std::vector<std::vector<size_t>> cliques;
  NodeStatus status = NodeStatus::Undecided;
  BandInterval interval;
  std::vector<SolutionRole> roles;
};

// A band with no sensors shares with nobody, so it counts as independent of any other band.
bool shares(const Sensors& a, const Sensors& b) {
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

// Works out the expected decision in three steps: find the maximal cliques of firm bands, choose
// the largest that has two independent members, then give out roles. If no single clique is
// chosen, the interval is the hull of the bands and the roles stay Open.
Brute brute_force(const std::vector<DecisionBand>& bands, const std::vector<Sensors>& sensors) {
  Brute r;
  std::vector<size_t> firm_bands;
  for (size_t i = 0; i < bands.size(); ++i)
    if (bands[i].firm) firm_bands.push_back(i);
  const size_t n = firm_bands.size();
  // Intersects the bands in the mask and reports through its result whether a common point is
  // left; one shared end point is enough.
  auto common = [&](uint32_t mask, double& lo, double& hi) {
    lo = -INFINITY;
    hi = INFINITY;
    for (size_t k = 0; k < n; ++k)
      if (mask >> k & 1) {
        lo = std::max(lo, bands[firm_bands[k]].lower);
        hi = std::min(hi, bands[firm_bands[k]].upper);
      }
    return lo <= hi;
  };
  std::vector<std::pair<double, uint32_t>> found;  // emission position, members
  // Tries each non-empty subset, at most 1023 for the ten bands the test makes. The shift needs
  // fewer than 32 firm bands.
  for (uint32_t mask = 1; mask < (1u << n); ++mask) {
    double lo, hi;
    if (!common(mask, lo, hi)) continue;
    bool maximal = true;
    // A subset is maximal if no single further band still leaves a common point. Trying one at a
    // time is enough, because a larger set that fits would also fit with just one of its extra
    // bands.
    for (size_t k = 0; k < n && maximal; ++k) {
      double l2, h2;
      if (!(mask >> k & 1) && common(mask | 1u << k, l2, h2)) maximal = false;
    }
    if (maximal) found.push_back({hi, mask});
  }
  // Orders cliques by the smallest upper end of their members. Two maximal cliques cannot tie:
  // both would contain that point, so their union would fit together too.
  std::sort(found.begin(), found.end());
  for (auto [pos, mask] : found) {
    std::vector<size_t> c;
    for (size_t k = 0; k < n; ++k)
      if (mask >> k & 1) c.push_back(k);
    r.cliques.push_back(c);
  }
  size_t best = 0, count = 0;
  uint32_t chosen = 0;
  for (auto [pos, mask] : found) {
    // A clique qualifies only if at least one pair of its members has no sensor in common.
    // Agreement among bands that all share sensors does not solve the node.
    bool indep = false;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b)
        if ((mask >> a & 1) && (mask >> b & 1) && !shares(sensors[firm_bands[a]], sensors[firm_bands[b]])) indep = true;
    if (!indep) continue;
    size_t size = std::popcount(mask);
    // A larger clique restarts the count, and the next line then counts it. Qualifying sizes 2, 3,
    // 3 end with a count of 2, which is a tie and leaves the node undecided.
    if (size > best) best = size, count = 0, chosen = mask;
    if (size == best) ++count;
  }
  r.roles.assign(bands.size(), SolutionRole::Open);
  if (count == 1) {
    r.status = NodeStatus::Solved;
    common(chosen, r.interval.lower, r.interval.upper);
    for (size_t i = 0; i < bands.size(); ++i) {
      auto it = std::find(firm_bands.begin(), firm_bands.end(), i);
      bool member = it != firm_bands.end() && (chosen >> (it - firm_bands.begin()) & 1);
      bool meets = std::max(bands[i].lower, r.interval.lower) <= std::min(bands[i].upper, r.interval.upper);
      // Soft bands never join the clique but corroborate it by touching its interval. A firm band
      // outside the clique is declined without that test, since touching would have made it a
      // member.
      r.roles[i] = member || (!bands[i].firm && meets) ? SolutionRole::Corroborating : SolutionRole::Declined;
    }
    return r;
  }
  r.status = n ? NodeStatus::Undecided : NodeStatus::Assumed;
  // Starts inside out, so the first band taken sets both ends.
  r.interval = {INFINITY, -INFINITY};
  for (size_t i = 0; i < bands.size(); ++i)
    if (bands[i].firm == (n > 0)) {
      r.interval.lower = std::min(r.interval.lower, bands[i].lower);
      r.interval.upper = std::max(r.interval.upper, bands[i].upper);
    }
  return r;
}

TEST(DecisionEngine, AgreesWithBruteForceOnRandomBands) {
  // The seed is fixed, so the trial number in a failure message can be reproduced.
  std::mt19937 rng(20240501);
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t count = 1 + rng() % 10;
    std::vector<Sensors> sensors(count);
    for (auto& s : sensors)
      for (const auto& name : names)
        if (rng() % 3 == 0) s.push_back(name);
    std::vector<DecisionBand> bands;
    for (size_t i = 0; i < count; ++i) {
      // Whole numbers from 0 to 20 make touching, equal and zero-width bands common, and about
      // half of the pairs arrive reversed.
      double a = rng() % 21, b = rng() % 21;
      bands.push_back(decision_band({a, b}, rng() % 4, rng() % 4 == 0, sensors[i]));
    }
    // Passing only the firm bands makes the engine's indexes match the positions used by
    // brute_force.
    std::vector<DecisionBand> firm;
    for (const auto& b : bands)
      if (b.firm) firm.push_back(b);
    const Brute want = brute_force(bands, sensors);
    ASSERT_EQ(firm_cliques(firm), want.cliques) << "trial " << trial;
    const EngineDecision got = decide_bands(bands);
    ASSERT_EQ(got.status, want.status) << "trial " << trial;
    ASSERT_EQ(got.interval, want.interval) << "trial " << trial;
    ASSERT_EQ(got.verdicts.size(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(got.verdicts[i].role, want.roles[i]) << "trial " << trial << " band " << i;
      if (want.status == NodeStatus::Solved && want.roles[i] == SolutionRole::Declined) {
        // For a band 8 to 10 and a solution 3 to 5, w is (2 + 2) / 2 = 2 and the gap is 3, so the
        // e-value is 1.5.
        const double w = (bands[i].upper - bands[i].lower + want.interval.upper - want.interval.lower) / 2;
        const double gap = std::max({bands[i].lower - want.interval.upper, want.interval.lower - bands[i].upper, 0.0});
        if (w > 0) {
          ASSERT_TRUE(got.verdicts[i].e_value);
          EXPECT_DOUBLE_EQ(*got.verdicts[i].e_value, gap / w);
          if (bands[i].firm) {
            EXPECT_GT(gap, 0) << "a firm band outside the clique misses it";
          }
        } else {
          EXPECT_FALSE(got.verdicts[i].e_value);
        }
      } else {
        // Only declined bands of a solved node carry an e-value.
        EXPECT_FALSE(got.verdicts[i].e_value);
      }
    }
  }
}

}  // namespace
}  // namespace orv::engine
