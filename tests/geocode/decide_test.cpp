/*
 * Checks how the solutions found for one node are combined into a single decision. A list of
 * solutions and their sensor sets goes into decide, which returns the node's status and value and
 * also writes a role and a margin into the solutions it was given. The tests therefore look at
 * both the returned decision and the changed list. Firm bands that overlap and share no sensor can
 * solve a node, while model-based bands alone only lead to an assumed value.
 */
#include "geocode/decide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orv::geocode {
namespace {

constexpr const char* kNode = "urn:x-orv:node:first";

// The defaults describe a firm band at depth 2. The ends are stored as given, without ordering,
// which the reversed-band case relies on.
Solution band_solution(double lo, double hi, std::vector<std::string> sensors, bool model_based = false,
                       std::optional<uint32_t> depth = 2) {
  Solution s;
  s.node = kNode;
  s.outcome = SolutionOutcome::Band;
  s.band = BandInterval{lo, hi};
  s.read_sensors = std::move(sensors);
  s.model_based = model_based;
  s.depth = depth;
  return s;
}

Solution excluded_solution() {
  Solution s;
  s.node = kNode;
  s.outcome = SolutionOutcome::Excluded;
  return s;
}

// Takes the list by mutable reference because decide writes roles and margins into it. The sensor
// sets are built from the same list, so the two match index by index.
Decision run(std::vector<Solution>& solutions) {
  return decide(kNode, NodeQuantity::FirstFrame, solutions, solution_sensor_sets(solutions));
}

// A short list of margins leaves the remaining ones unchecked. A list longer than the solutions
// would make the loop read past their end.
struct Case {
  const char* name;
  std::vector<Solution> solutions;
  NodeStatus status;
  std::optional<BandInterval> value;
  std::optional<BandInterval> carried;
  std::vector<std::optional<SolutionRole>> roles;
  std::vector<std::optional<double>> margins;
};

// Solving needs one largest group of at least two firm bands that overlap and have disjoint sensor
// sets; the value is their intersection, so 0 to 10 and 5 to 15 give 5 to 10. Otherwise the span
// of the firm bands is merely carried and the roles stay open. Two equally large groups count as
// undecided.
TEST(Decide, CasesOfTheDecision) {
  const auto C = SolutionRole::Corroborating, D = SolutionRole::Declined, O = SolutionRole::Open;
  // A declined band's margin is its gap to the value divided by the sum of both half-widths. For
  // 110 to 114 against 101 to 103 that is 7 / (2 + 1); for the soft band 104 to 106 it is 1 / (1 +
  // 1). A soft band that overlaps corroborates without narrowing the value: 102 to 120 leaves it
  // at 101 to 103.
  const std::vector<Case> cases = {
      {"one firm band alone",
       {band_solution(10, 12, {"mic"})},
       NodeStatus::Undecided,
       {},
       BandInterval{10, 12},
       {O},
       {std::nullopt}},
      {"two bands of different sensors",
       {band_solution(0, 10, {"mic"}), band_solution(5, 15, {"cam"}), excluded_solution()},
       NodeStatus::Solved,
       BandInterval{5, 10},
       {},
       {C, C, D},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"the same sensor",
       {band_solution(0, 10, {"mic"}), band_solution(5, 15, {"mic"}), excluded_solution()},
       NodeStatus::Undecided,
       {},
       BandInterval{0, 15},
       {O, O, O},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"touching bands",
       {band_solution(0, 5, {"a"}), band_solution(5, 9, {"b"})},
       NodeStatus::Solved,
       BandInterval{5, 5},
       {},
       {C, C},
       {std::nullopt, std::nullopt}},
      {"a tie of equal cliques",
       {band_solution(0, 1, {"a"}), band_solution(0.5, 2, {"b"}), band_solution(10, 11, {"c"}),
        band_solution(10.5, 12, {"d"})},
       NodeStatus::Undecided,
       {},
       BandInterval{0, 12},
       {O, O, O, O},
       {}},
      {"a third firm band declined",
       {band_solution(100, 104, {"a"}), band_solution(101, 103, {"b"}), band_solution(110, 114, {"c"})},
       NodeStatus::Solved,
       BandInterval{101, 103},
       {},
       {C, C, D},
       {std::nullopt, std::nullopt, 7.0 / 3.0}},
      {"soft bands beside a solved value",
       {band_solution(100, 104, {"a"}), band_solution(101, 103, {"b"}), band_solution(102, 120, {"m"}, true),
        band_solution(104, 106, {"m"}, true)},
       NodeStatus::Solved,
       BandInterval{101, 103},
       {},
       {C, C, C, D},
       {std::nullopt, std::nullopt, std::nullopt, 0.5}},
      {"only soft bands",
       {band_solution(3, 4, {}, true, 1), band_solution(8, 9, {}, true, 5)},
       NodeStatus::Assumed,
       BandInterval{3, 9},
       {},
       {O, O},
       {std::nullopt, std::nullopt}},
      {"a reversed band",
       {band_solution(7, 3, {"a"}), band_solution(4, 9, {"b"})},
       NodeStatus::Solved,
       BandInterval{4, 7},
       {},
       {C, C},
       {}},
      {"empty sensor sets are independent",
       {band_solution(0, 2, {}), band_solution(1, 3, {})},
       NodeStatus::Solved,
       BandInterval{1, 2},
       {},
       {C, C},
       {}},
  };
  for (const Case& c : cases) {
    // Works on a copy, since the table is const and decide changes the solutions.
    std::vector<Solution> solutions = c.solutions;
    Decision d = run(solutions);
    EXPECT_EQ(d.node.status, c.status) << c.name;
    EXPECT_EQ(d.node.value, c.value) << c.name;
    EXPECT_EQ(d.node.carried, c.carried) << c.name;
    EXPECT_EQ(d.node.unit, "s") << c.name;
    EXPECT_EQ(d.node.basis, Basis::Derived) << c.name;
    // An assumed node has a value too, but only a solved one is located.
    EXPECT_EQ(d.located, c.status == NodeStatus::Solved ? c.value : std::nullopt) << c.name;
    for (size_t i = 0; i < c.roles.size(); ++i) EXPECT_EQ(solutions[i].role, c.roles[i]) << c.name << " " << i;
    for (size_t i = 0; i < c.margins.size(); ++i) {
      ASSERT_EQ(solutions[i].margin.has_value(), c.margins[i].has_value()) << c.name << " " << i;
      if (c.margins[i]) {
        // 7/3 has no exact binary form, so a few units in the last place are allowed.
        EXPECT_DOUBLE_EQ(*solutions[i].margin, *c.margins[i]) << c.name;
      }
    }
  }
}

// The node lies one level above its deepest band: depths 1 and 5 give 6. Bands without a depth
// count as 0 and give 1. This holds for undecided, assumed and solved nodes alike.
TEST(Decide, DepthFollowsTheLevels) {
  std::vector<Solution> solo = {band_solution(10, 12, {"mic"}, false, 4)};
  EXPECT_EQ(run(solo).node.depth, 5u);
  std::vector<Solution> soft = {band_solution(3, 4, {}, true, 1), band_solution(8, 9, {}, true, 5)};
  EXPECT_EQ(run(soft).node.depth, 6u);
  std::vector<Solution> undepthed = {band_solution(0, 1, {"a"}, false, std::nullopt),
                                     band_solution(0, 1, {"b"}, false, std::nullopt)};
  EXPECT_EQ(run(undepthed).node.depth, 1u);
}

// The band belongs to another node, so this node has just an exclusion, which gives neither a
// value nor a span to carry. Depth and basis then stay unset too.
TEST(Decide, NoBandLeavesTheNodeBare) {
  std::vector<Solution> solutions = {excluded_solution()};
  solutions.push_back(band_solution(0, 1, {"a"}));
  solutions.back().node = "urn:x-orv:node:other";
  Decision d = run(solutions);
  EXPECT_EQ(d.node.status, NodeStatus::Undecided);
  EXPECT_FALSE(d.node.value);
  EXPECT_FALSE(d.node.carried);
  EXPECT_FALSE(d.node.depth);
  EXPECT_FALSE(d.node.basis);
  EXPECT_FALSE(d.located);
  EXPECT_EQ(solutions[0].role, SolutionRole::Open);
  EXPECT_FALSE(solutions[1].role) << "another node's solution is untouched";
}

// A margin left from an earlier run must be cleared when the band now corroborates.
TEST(Decide, EarlierMarginIsOverwritten) {
  std::vector<Solution> solutions = {band_solution(0, 10, {"a"}), band_solution(5, 15, {"b"})};
  solutions[0].margin = 9;
  run(solutions);
  EXPECT_FALSE(solutions[0].margin);
}

// These inputs break what decide requires: a Band outcome has a band, its ends are numbers, and
// there is one sensor set per solution.
TEST(Decide, BrokenInvariantsThrowInternalErrors) {
  std::vector<Solution> bandless = {band_solution(0, 1, {"a"})};
  bandless[0].band.reset();
  EXPECT_THROW(run(bandless), engine::InternalError);
  std::vector<Solution> nan_end = {band_solution(0, std::nan(""), {"a"})};
  EXPECT_THROW(run(nan_end), engine::InternalError);
  std::vector<Solution> two = {band_solution(0, 1, {"a"}), band_solution(0, 1, {"b"})};
  std::vector<SensorSet> short_sets(1);
  // Called directly because run would build a second set and hide the mismatch.
  EXPECT_THROW(decide(kNode, NodeQuantity::FirstFrame, two, short_sets), engine::InternalError);
}

// The sets keep the order of the solutions, and a solution without sensors still gets an empty
// set, so the indexes stay aligned.
TEST(Decide, SensorSetsAreSortedWithoutDuplicates) {
  std::vector<Solution> solutions(2);
  solutions[0].read_sensors = {"b", "a", "b"};
  EXPECT_EQ(solution_sensor_sets(solutions), (std::vector<SensorSet>{{"a", "b"}, {}}));
}

}  // namespace
}  // namespace orv::geocode
