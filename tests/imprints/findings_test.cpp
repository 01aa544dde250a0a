/*
 * Checks how a finding is built from a fixed tree of imprint elements, explained and turned into
 * JSON. An element id is looked up in the tree, and the finding takes its lineage, chain and
 * alternative causes from there, while outcome and reading decide how much is filled in. A list of
 * findings is then walked with a cursor to pull out explanations. The last tests pin the JSON
 * text, the value tree behind it and the names of the enums, so a changed string or order in the
 * tree shows up here.
 */
#include "imprints/findings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "imprints/elements.hpp"

namespace orv::imprints {
namespace {

using Strings = std::vector<std::string>;
using P = ChainPlace;

TEST(ImprintElements, FourteenWithKnownParents) {
  ASSERT_EQ(imprint_elements().size(), 14u);
  int measured = 0;
  for (const ImprintElement& e : imprint_elements()) {
    if (e.parent) {
      EXPECT_NE(imprint_element_by_id(*e.parent), nullptr) << e.id;
    }
    // Adds one for each element flagged as measured, so the total below counts flags, not
    // readings.
    measured += e.measured;
  }
  EXPECT_EQ(measured, 4);
  // Ids match case and all: the capital M alone makes the lookup give null.
  EXPECT_EQ(imprint_element_by_id("Mains_hum"), nullptr);
  EXPECT_EQ(imprint_element_by_id("enf_flicker")->medium, "image");
}

TEST(ImprintElements, Ancestry) {
  // The list runs from the direct parent up to the root and leaves out the element itself.
  EXPECT_EQ(element_ancestry("tonal_doppler"),
            (Strings{"blade_passing", "periodic_tonal", "environment_imprint", "imprint"}));
  // A root and an unknown id both give an empty list, so ancestry alone can't tell them apart. Use
  // imprint_element_by_id for that.
  EXPECT_TRUE(element_ancestry("imprint").empty());
  EXPECT_TRUE(element_ancestry("no_such_element").empty());
}

TEST(MakeImprintFinding, MeasuredElementsInheritFromTheTree) {
  // Each row holds the full expected vectors, and vector equality is order-sensitive. The
  // element's own causes come first and the inherited ones after them, so reordering the tree's
  // lists breaks these rows even if the same causes remain.
  struct Case {
    const char* id;
    Strings lineage;
    std::vector<P> chain;
    Strings also_from;
  } cases[] = {
      {"noise_floor",
       {"chain_imprint", "imprint"},
       {P::Microphone, P::Converter},
       {"noise gate", "denoising", "editing in digital silence", "fades to zero", "lossy re-encoding",
        "resampling"}},
      {"bandwidth",
       {"chain_imprint", "imprint"},
       {P::Converter},
       {"low-pass of a lossy codec (e.g. about 16 kHz for MP3 at 128 kbit/s)", "upsampling from a lower rate",
        "lossy re-encoding", "resampling"}},
      {"mains_hum",
       {"periodic_tonal", "environment_imprint", "imprint"},
       {P::Microphone, P::MainsSupply},
       {"battery-powered equipment away from mains", "hum removal", "notch or high-pass filtering", "close-miking",
        "heavy filtering"}},
      {"spatial_field",
       {"environment_imprint", "imprint"},
       {P::Microphone, P::Room},
       {"mono recording copied to two channels", "panning of mono sources", "close-miking", "heavy filtering"}},
      // Named by both the element and its parent, close-miking is listed once.
      {"reverberation",
       {"environment_imprint", "imprint"},
       {P::Microphone, P::Room},
       {"close-miking", "dereverberation", "added artificial reverb", "heavy filtering"}},
  };
  for (const Case& c : cases) {
    // Absent and Incoherent are the two readings that carry alternative causes, since something
    // other than the element's own story may account for them.
    for (ImprintReading r : {ImprintReading::Absent, ImprintReading::Incoherent}) {
      ImprintFinding f = make_imprint_finding(c.id, "m", ImprintOutcome::Reading, r, "d");
      EXPECT_EQ(f.signature, c.id);
      EXPECT_EQ(f.lineage, c.lineage) << c.id;
      EXPECT_EQ(f.chain, c.chain) << c.id;
      EXPECT_EQ(f.also_from, c.also_from) << c.id;
      EXPECT_TRUE(f.measures.empty());
    }
    // Present and Open leave also_from empty, but the chain is filled in just the same, so it
    // doesn't depend on the reading.
    for (ImprintReading r : {ImprintReading::Present, ImprintReading::Open}) {
      ImprintFinding f = make_imprint_finding(c.id, "m", ImprintOutcome::Reading, r, "d");
      EXPECT_TRUE(f.also_from.empty()) << c.id;
      EXPECT_EQ(f.chain, c.chain) << c.id;
    }
  }
}

TEST(MakeImprintFinding, DepthTwoOnlyForAReading) {
  // Depth follows the outcome and not the reading: an Open reading still gets 2, while the other
  // three outcomes get 0 even when paired with Absent.
  EXPECT_EQ(make_imprint_finding("bandwidth", "m", ImprintOutcome::Reading, ImprintReading::Open, "").depth, 2u);
  for (ImprintOutcome o :
       {ImprintOutcome::NoSignal, ImprintOutcome::PreconditionUnmet, ImprintOutcome::BelowResolution})
    EXPECT_EQ(make_imprint_finding("bandwidth", "m", o, ImprintReading::Absent, "").depth, 0u);
}

TEST(MakeImprintFinding, UnknownIdInheritsNothing) {
  // An id outside the tree is accepted without an error. The inherited lists stay empty, yet depth
  // is still 2 because it comes from the outcome.
  ImprintFinding f = make_imprint_finding("hum", "m", ImprintOutcome::Reading, ImprintReading::Absent, "d");
  EXPECT_TRUE(f.lineage.empty());
  EXPECT_TRUE(f.chain.empty());
  EXPECT_TRUE(f.also_from.empty());
  EXPECT_EQ(f.depth, 2u);
}

TEST(NextAbsenceExplanation, ExplainsAbsentAndIncoherentKnownElementsInOrder) {
  // Of the five entries, indexes 1 and 3 give explanations. Index 0 is Present, index 2 has an
  // unknown id and index 4 is Open with an unmet precondition, so those are passed over.
  std::vector<ImprintFinding> findings{
      make_imprint_finding("noise_floor", "a", ImprintOutcome::Reading, ImprintReading::Present, "floor"),
      make_imprint_finding("bandwidth", "b", ImprintOutcome::Reading, ImprintReading::Absent, "edge"),
      make_imprint_finding("no_such", "x", ImprintOutcome::Reading, ImprintReading::Absent, "unknown"),
      make_imprint_finding("mains_hum", "c", ImprintOutcome::Reading, ImprintReading::Incoherent, "hum"),
      make_imprint_finding("spatial_field", "d", ImprintOutcome::PreconditionUnmet, ImprintReading::Open, "one"),
  };
  std::vector<ElementExplanation> got;
  // The call moves this cursor forward itself; it must start at 0 and be kept between calls, or
  // the loop would return the same finding again.
  size_t position = 0;
  while (auto e = next_absence_explanation(findings, position)) got.push_back(*e);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].signature, "bandwidth");
  EXPECT_EQ(got[0].reading, ImprintReading::Absent);
  // The expected world and cause come from the tree's definition and origin, while observed is the
  // finding's own detail text.
  EXPECT_EQ(got[0].recorded_world, imprint_element_by_id("bandwidth")->definition);
  EXPECT_EQ(got[0].cause, imprint_element_by_id("bandwidth")->origin);
  EXPECT_EQ(got[0].observed, "edge");
  EXPECT_EQ(got[1].signature, "mains_hum");
  EXPECT_EQ(got[1].reading, ImprintReading::Incoherent);
  EXPECT_EQ(got[1].observed, "hum");
  // The last call also steps over the skipped entry at index 4, so the cursor ends at 5 and not
  // just past the last explained finding.
  EXPECT_EQ(position, findings.size());
}

TEST(FindingJson, EveryMemberWrittenAndANaNBoundIsNull) {
  ImprintFinding f = make_imprint_finding("mains_hum", "hum:demodulated-harmonics", ImprintOutcome::Reading,
                                          ImprintReading::Incoherent, "slope NaN");
  // JSON has no NaN, so both bounds must come out as null while the measure itself stays in the
  // list.
  f.measures.push_back(make_measure("harmonic 1 vs 2 slope", std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::quiet_NaN(), "1"));
  f.measures.push_back(make_measure("grid frequency", 49.5, 50.25, "Hz"));
  // The whole text is compared, so key order and spacing count as well. Keys are in alphabetical
  // order, and the bounds 49.5 and 50.25 are exact in binary, which keeps their printed form
  // short.
  EXPECT_EQ(core::write_json(finding_to_json(f)),
            R"({"also_from":["battery-powered equipment away from mains","hum removal",)"
            R"("notch or high-pass filtering","close-miking","heavy filtering"],)"
            R"("chain":["microphone","mains_supply"],"depth":2,"detail":"slope NaN",)"
            R"("lineage":["periodic_tonal","environment_imprint","imprint"],)"
            R"("measures":[{"band":{"lower":null,"upper":null},"basis":"derived","name":"harmonic 1 vs 2 slope","unit":"1"},)"
            R"({"band":{"lower":49.5,"upper":50.25},"basis":"derived","name":"grid frequency","unit":"Hz"}],)"
            R"("outcome":"reading","reading":"incoherent","signature":"mains_hum","system":"hum:demodulated-harmonics"})");
  // With an unknown id and no measures, the empty lists and the empty detail are still written, so
  // readers can rely on each key being there.
  ImprintFinding bare = make_imprint_finding("x", "m", ImprintOutcome::BelowResolution, ImprintReading::Open, "");
  EXPECT_EQ(core::write_json(finding_to_json(bare)),
            R"({"also_from":[],"chain":[],"depth":0,"detail":"","lineage":[],"measures":[],)"
            R"("outcome":"below_resolution","reading":"open","signature":"x","system":"m"})");
  // Aggregate initialisation goes by field order; the distinct letters w, c and o would reveal two
  // text fields being swapped.
  ElementExplanation e{"bandwidth", ImprintReading::Absent, "w", "c", "o"};
  EXPECT_EQ(core::write_json(explanation_to_json(e)),
            R"({"cause":"c","observed":"o","reading":"absent","recorded_world":"w","signature":"bandwidth"})");
}

// Readers take the value tree as it is, without writing it out: the null must be in the tree.
TEST(FindingJson, BoundsThatAreNotFiniteAreNullInTheTree) {
  const double inf = std::numeric_limits<double>::infinity();
  const core::Json j =
      measure_to_json(make_measure("slope", std::numeric_limits<double>::quiet_NaN(), inf, "1"));
  EXPECT_TRUE(j["band"]["lower"].is_null());
  EXPECT_TRUE(j["band"]["upper"].is_null());
  // Each bound is judged by itself: an infinite lower bound turns null and the finite 2.5 beside
  // it is kept.
  EXPECT_EQ(measure_to_json(make_measure("edge", -inf, 2.5, "Hz"))["band"], (core::Json{{"lower", nullptr}, {"upper", 2.5}}));
  EXPECT_EQ(measure_to_json(make_measure("edge", 1, 2.5, "Hz"))["band"], (core::Json{{"lower", 1.0}, {"upper", 2.5}}));
}

TEST(EnumNames, RoundTrip) {
  // The bounds 4 and 5 are literals, so an enumerator added at the end of an enum goes untested
  // until they are raised.
  for (uint8_t i = 0; i < 4; ++i) {
    EXPECT_EQ(outcome_from_name(outcome_name(static_cast<ImprintOutcome>(i))), static_cast<ImprintOutcome>(i));
    EXPECT_EQ(reading_from_name(reading_name(static_cast<ImprintReading>(i))), static_cast<ImprintReading>(i));
  }
  for (uint8_t i = 0; i < 5; ++i)
    EXPECT_EQ(chain_place_from_name(chain_place_name(static_cast<ChainPlace>(i))), static_cast<ChainPlace>(i));
  // Parsing is case-sensitive, and a name that doesn't match gives an empty result instead of a
  // default reading.
  EXPECT_FALSE(reading_from_name("Present"));
}

}  // namespace
}  // namespace orv::imprints
