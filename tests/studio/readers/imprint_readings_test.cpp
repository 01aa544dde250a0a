/*
 * Checks how one imprint finding in JSON becomes a slot value, including what happens to members
 * that are missing, of the wrong type or out of range. A table compares whole slot values, so an
 * unexpected source, measure or detail fails a row as much as a wrong text. The later tests start
 * from findings built by the imprints code, once through JSON text and once as the value tree,
 * because a bound that is not finite can take different forms in the two. The last test covers the
 * helper that reads lists of strings.
 */
#include "studio/readers/imprint_readings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imprints/findings.hpp"

namespace orv::studio {
namespace {

// The finding is kept as JSON text so that rows can hold malformed members. Duration and shots
// matter only for the time range the value cites.
struct Case {
  const char* name;
  const char* finding;
  std::optional<double> duration;
  std::vector<ShotWindow> shots;
  SlotValue want;
};

// The detail is always set, even to an empty string, because a filled reading with no detail still
// carries "" and not an absent value.
SlotValue filled(std::string slot, std::string text, uint32_t depth, std::string detail) {
  SlotValue v = filled_slot_value(slot, "", text_value(std::move(text)), Basis::Derived, depth);
  v.detail = std::move(detail);
  return v;
}

// An empty slot keeps the depth of its finding, so it is set here after the reason.
SlotValue empty(std::string slot, uint32_t depth, std::string reason) {
  SlotValue v = empty_slot_value(slot, "", reason);
  v.depth = depth;
  return v;
}

// Replaces the sources and measures outright; leaving out the measures means that none are
// expected.
SlotValue with(SlotValue v, std::vector<Source> sources, std::vector<Measure> measures = {}) {
  v.sources = std::move(sources);
  v.measures = std::move(measures);
  return v;
}

// Shots are counted from 0, so shot 1 cites 4 to 9.5 and shot 2 is already past the end.
const std::vector<ShotWindow> kShots = {{0, 4}, {4, 9.5}};

// Only the exact outcome "reading" fills the slot, and then even an unknown reading is passed on.
// Any other outcome leaves it empty with the reason "outcome: detail", where underscores become
// spaces and missing members leave blanks. A depth that is absent, negative, fractional or text
// becomes 1, 0 is kept, and 99999999999 is held at 4294967295.
std::vector<Case> cases() {
  // A valid shot cites its own window. Otherwise the source is the whole duration, and with no
  // duration there is none. A measure is dropped when it is not an object, has no band or has a
  // null bound. One without a name is kept, a unit that is not text becomes empty, and a basis
  // that is missing or spelled "Stated" counts as derived.
  return {
      {"PresentWithChain",
       R"({"signature":"mains_hum","outcome":"reading","reading":"present","depth":2,
           "chain":["microphone","mains_supply"],"also_from":[],"detail":"50 Hz hum"})",
       10.0, {}, with(filled("imprint.mains_hum", "present", 2, "50 Hz hum · chain: microphone, mains_supply"),
                      {TimeSource{0, 10}})},
      {"AbsentWithChainAndAlsoFrom",
       R"({"signature":"mains_hum","outcome":"reading","reading":"absent","depth":2,
           "chain":["microphone", 7, "mains_supply"],"also_from":["hum removal","battery power"],"detail":"none"})",
       std::nullopt, {},
       filled("imprint.mains_hum", "absent", 2,
              "none · chain: microphone, mains_supply · also from: hum removal; battery power")},
      {"EmptyDetailStillGetsParts",
       R"({"signature":"x","outcome":"reading","reading":"open","chain":["room"],"also_from":["y"]})",
       std::nullopt, {}, filled("imprint.x", "open", 1, " · chain: room · also from: y")},
      {"UnknownReadingPassesThrough", R"({"signature":"x","outcome":"reading","reading":"odd"})", std::nullopt,
       {}, filled("imprint.x", "odd", 1, "")},
      {"PreconditionUnmet",
       R"({"signature":"spatial_field","outcome":"precondition_unmet","depth":0,"chain":["microphone"],
           "detail":"one channel"})",
       std::nullopt, {}, empty("imprint.spatial_field", 0, "precondition unmet: one channel")},
      {"NoOutcome", R"({"signature":"bandwidth","detail":"d"})", std::nullopt, {},
       empty("imprint.bandwidth", 1, ": d")},
      {"OutcomeOfAnotherCase", R"({"signature":"b","outcome":"Reading","reading":"present"})", std::nullopt, {},
       empty("imprint.b", 1, "Reading: ")},
      {"BareString", R"("mains_hum")", 3.0, {}, with(empty("imprint.", 1, ": "), {TimeSource{0, 3}})},
      {"DepthNegative", R"({"signature":"a","depth":-1})", std::nullopt, {}, empty("imprint.a", 1, ": ")},
      {"DepthWithFraction", R"({"signature":"a","depth":2.0})", std::nullopt, {}, empty("imprint.a", 1, ": ")},
      {"DepthWithExponent", R"({"signature":"a","depth":1e0})", std::nullopt, {}, empty("imprint.a", 1, ": ")},
      {"DepthAsText", R"({"signature":"a","depth":"2"})", std::nullopt, {}, empty("imprint.a", 1, ": ")},
      {"DepthHuge", R"({"signature":"a","depth":99999999999})", std::nullopt, {},
       empty("imprint.a", 4294967295u, ": ")},
      {"MeasuresNullBoundDroppedOthersKept",
       R"({"signature":"noise_floor","outcome":"reading","reading":"present","detail":"",
           "measures":[{"name":"level","band":{"lower":-90,"upper":-80},"unit":"dBFS","basis":"derived"},
                       {"name":"gone","band":{"lower":null,"upper":1},"unit":"dB"},
                       "not a measure",
                       {"name":"nameless band"},
                       {"band":[1,2],"basis":"stated"},
                       {"name":"cap","band":{"lo":3,"hi":4},"unit":"Hz","basis":"Stated"},
                       {"name":"s","band":{"lower":5,"upper":6},"unit":7,"basis":"supplied"}]})",
       std::nullopt, {},
       with(filled("imprint.noise_floor", "present", 1, ""), {},
            {Measure{"level", -90, -80, "dBFS", Basis::Derived}, Measure{"", 1, 2, "", Basis::Stated},
             Measure{"cap", 3, 4, "Hz", Basis::Derived}, Measure{"s", 5, 6, "", Basis::Supplied}})},
      {"ShotInRange", R"({"signature":"sensor_noise","shot":1})", 20.0, kShots,
       with(empty("imprint.sensor_noise", 1, ": "), {TimeSource{4, 9.5}})},
      {"ShotEqualToCountFallsBack", R"({"signature":"sensor_noise","shot":2})", 20.0, kShots,
       with(empty("imprint.sensor_noise", 1, ": "), {TimeSource{0, 20}})},
      {"ShotAsTextNoDuration", R"({"signature":"sensor_noise","shot":"0"})", std::nullopt, kShots,
       empty("imprint.sensor_noise", 1, ": ")},
      {"ShotNegativeFallsBack", R"({"signature":"s","shot":-1})", 2.0, kShots,
       with(empty("imprint.s", 1, ": "), {TimeSource{0, 2}})},
  };
}

TEST(FindingsToReadings, TableOfFindings) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // Every row must come back as a value: malformed findings are answered with defaults and not
    // with an exception.
    SlotValue got = findings_to_readings(core::Json::parse(c.finding), c.duration, c.shots);
    EXPECT_EQ(got, c.want);
  }
}

// The audio tests' own findings go through the same path: depth stays an
// unsigned number in the JSON form, so the reading keeps it.
TEST(FindingsToReadings, ReadsTheAudioTestsJsonForm) {
  imprints::ImprintFinding f = imprints::make_imprint_finding(
      "mains_hum", "hum", imprints::ImprintOutcome::Reading, imprints::ImprintReading::Present, "hum at 50 Hz");
  f.measures.push_back(imprints::make_measure("frequency", 49.98, 50.02, "Hz"));
  // A bound that is not a number has no JSON form, so this measure must be gone after the round
  // trip while the one before it stays.
  f.measures.push_back(imprints::make_measure("lost", std::nan(""), 1, "dB"));
  // Writing and parsing again gives the numbers the types they have when read from text, which
  // matters because the depth is accepted only as a whole number.
  core::Json json = core::Json::parse(core::write_json(imprints::finding_to_json(f)));
  SlotValue v = findings_to_readings(json, 12.5, {});
  EXPECT_EQ(v.slot, "imprint.mains_hum");
  EXPECT_EQ(v.state, SlotState::Filled);
  EXPECT_EQ(v.value, std::optional<Value>(text_value("present")));
  EXPECT_EQ(v.depth, f.depth);
  ASSERT_EQ(v.measures.size(), 1u);
  EXPECT_EQ(v.measures[0], (Measure{"frequency", 49.98, 50.02, "Hz", Basis::Derived}));
  EXPECT_EQ(v.sources, (std::vector<Source>{TimeSource{0, 12.5}}));
  ASSERT_TRUE(v.detail);
  // Only the beginning is compared, since the chain and the other possible causes may be appended
  // to the detail.
  EXPECT_TRUE(v.detail->starts_with("hum at 50 Hz")) << *v.detail;
}

// The imprints reader hands the report's value tree over as built, never through its text.
TEST(FindingsToReadings, LeavesOutABoundNotFiniteInTheTreeAsBuilt) {
  imprints::ImprintFinding f = imprints::make_imprint_finding(
      "mains_hum", "hum", imprints::ImprintOutcome::Reading, imprints::ImprintReading::Present, "hum at 60 Hz");
  // The three measures cover both bounds not a number, both finite, and one infinite bound. Only
  // the finite one may remain.
  f.measures.push_back(imprints::make_measure("correlation", std::nan(""), std::nan(""), "1"));
  f.measures.push_back(imprints::make_measure("frequency", 59.98, 60.02, "Hz"));
  f.measures.push_back(imprints::make_measure("slope", -std::numeric_limits<double>::infinity(), 1, "1"));
  SlotValue v = findings_to_readings(imprints::finding_to_json(f), 20.0, {});
  EXPECT_EQ(v.measures, (std::vector<Measure>{Measure{"frequency", 59.98, 60.02, "Hz", Basis::Derived}}));

  // A tree that holds NaN itself (as another writer's might) gives no measure either.
  core::Json tree = core::Json::parse(R"({"signature":"x","outcome":"reading","reading":"open","measures":[
      {"name":"a","band":{"lower":1,"upper":2}},{"name":"b","band":{"lower":1,"upper":2}}]})");
  // The bounds are replaced after parsing because JSON text cannot express NaN or infinity. One
  // measure gets a bad upper bound and the other a bad lower one, so both ends have to be checked.
  tree["measures"][0]["band"]["upper"] = std::nan("");
  tree["measures"][1]["band"]["lower"] = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(findings_to_readings(tree, std::nullopt, {}).measures.empty());
}

TEST(FindingTextList, StringElementsOnly) {
  // Elements that are not strings are skipped and the rest keep their order. A single string is
  // not treated as a list of one.
  auto f = core::Json::parse(R"({"chain":["a",1,null,"b"],"also_from":"x"})");
  EXPECT_EQ(finding_text_list(f, "chain"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(finding_text_list(f, "also_from").empty());
  EXPECT_TRUE(finding_text_list(f, "missing").empty());
  // A finding that is not an object gives an empty list too, so callers need not check its type
  // first.
  EXPECT_TRUE(finding_text_list(core::Json::parse("[1]"), "chain").empty());
}

}  // namespace
}  // namespace orv::studio
