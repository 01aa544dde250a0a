/*
 * Pins the texts, order and numbers of the model's enums and the type names of its variants, then
 * checks the helpers that build and copy the model. Slot values are made through empty_slot_value
 * and filled_slot_value, which keep value and reason apart. sample_run combines such values with a
 * report to give clone_run something nested to copy. write_basis is checked on both JSON types,
 * the one that keeps insertion order and the one that sorts its keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "studio/model/basis.hpp"
#include "studio/model/file_entry.hpp"
#include "studio/model/run.hpp"
#include "studio/model/slot_value.hpp"
#include "studio/model/source.hpp"
#include "studio/model/value.hpp"

namespace orv::studio {
namespace {

TEST(ModelNames, EnumeratorsAndTextsRoundTrip) {
  // The order of the enumerators is part of what is tested, so a new one cannot be put between
  // these without thought for code that compares them.
  EXPECT_LT(Basis::Stated, Basis::Supplied);
  EXPECT_LT(Basis::Supplied, Basis::Derived);
  // The list's type is deduced from the first element, the only one that spells out std::pair; the
  // later braces convert to it.
  for (auto [b, name] : {std::pair{Basis::Stated, "stated"}, {Basis::Supplied, "supplied"}, {Basis::Derived, "derived"}}) {
    EXPECT_EQ(basis_name(b), name);
    EXPECT_EQ(basis_from_name(name), b);
  }
  for (auto [s, name] : {std::pair{SlotState::Filled, "filled"}, {SlotState::Empty, "empty"}}) {
    EXPECT_EQ(slot_state_name(s), name);
    EXPECT_EQ(slot_state_from_name(name), s);
  }
  struct {
    RunStatus status;
    const char* name;
    const char* label;
  } statuses[] = {{RunStatus::Done, "done", "Done"},
                  {RunStatus::Running, "running", "Running"},
                  {RunStatus::Unavailable, "unavailable", "Unavailable"},
                  {RunStatus::Waiting, "waiting", "Waiting"}};
  for (const auto& s : statuses) {
    EXPECT_EQ(run_status_name(s.status), s.name);
    EXPECT_EQ(run_status_label(s.status), s.label);
    EXPECT_EQ(run_status_from_name(s.name), s.status);
  }
  const char* kinds[] = {"activity", "audio", "video", "image", "text", "binary"};
  // Casting the index checks the numbers along with the names: activity must be 0 and binary 5, so
  // reordering the enum fails here.
  for (uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(file_kind_name(static_cast<FileKind>(i)), kinds[i]);
    EXPECT_EQ(file_kind_from_name(kinds[i]), static_cast<FileKind>(i));
  }
  // Lookup is case-sensitive and does not take labels: "Done" is the label of the status named
  // "done". Unknown or empty names give no value.
  EXPECT_FALSE(basis_from_name("Stated"));
  EXPECT_FALSE(run_status_from_name("Done"));
  EXPECT_FALSE(file_kind_from_name(""));
  EXPECT_EQ(static_cast<int>(RunStatus::Waiting), 3);
  EXPECT_EQ(static_cast<int>(SlotState::Empty), 1);
}

TEST(ModelNames, VariantTags) {
  // One value of each alternative, so that a tag swapped between two of them shows.
  const std::pair<Value, const char*> values[] = {
      {TextValue{"x"}, "text"},       {NumberValue{1, "m"}, "number"}, {BandValue{1, 2, {}}, "band"},
      {TimeValue{0, "x"}, "time"},    {PointValue{1, 2}, "point"},     {BboxValue{1, 2, 3, 4}, "bbox"},
      {ListValue{{"a"}}, "list"},
  };
  for (const auto& [v, tag] : values) EXPECT_EQ(value_type_name(v), tag);
  const std::pair<Source, const char*> sources[] = {
      {BytesSource{0, 4, "magic"}, "bytes"}, {PartSource{3}, "part"},
      {TimeSource{0, 1.5}, "time"},          {SlotSource{"file.size"}, "slot"},
      {ExternalSource{"grid", "urn:x"}, "external"},
  };
  for (const auto& [s, tag] : sources) EXPECT_EQ(source_type_name(s), tag);
}

// The caller passes seconds only; the ISO text is derived from them, so the two members agree from
// the start.
TEST(TimeValueHelper, CarriesTheIsoText) {
  Value v = time_value(0.25);
  const auto& t = std::get<TimeValue>(v);
  EXPECT_EQ(t.epoch_s, 0.25);
  EXPECT_EQ(t.iso, "1970-01-01T00:00:00.250Z");
}

// An empty slot value has a reason and no value. Its basis is Derived and its depth 0, though the
// caller names neither.
TEST(SlotValueConstructors, EmptyKeepsItsInvariants) {
  SlotValue v = empty_slot_value("file.mime", "file", "the media type is unknown");
  EXPECT_EQ(v.slot, "file.mime");
  EXPECT_EQ(v.reader, "file");
  EXPECT_EQ(v.state, SlotState::Empty);
  EXPECT_FALSE(v.value);
  EXPECT_EQ(v.basis, Basis::Derived);
  EXPECT_EQ(v.depth, 0u);
  EXPECT_EQ(v.reason, "the media type is unknown");
  EXPECT_FALSE(v.detail);
  EXPECT_TRUE(v.measures.empty());
  EXPECT_TRUE(v.sources.empty());
}

// The mirror case: a value and no reason. Detail, measures and sources start empty for the caller
// to add.
TEST(SlotValueConstructors, FilledKeepsItsInvariants) {
  SlotValue v = filled_slot_value("file.size", "file", NumberValue{1500, "byte"}, Basis::Supplied, 0);
  EXPECT_EQ(v.slot, "file.size");
  EXPECT_EQ(v.reader, "file");
  EXPECT_EQ(v.state, SlotState::Filled);
  ASSERT_TRUE(v.value);
  EXPECT_EQ(std::get<NumberValue>(*v.value), (NumberValue{1500, "byte"}));
  EXPECT_EQ(v.basis, Basis::Supplied);
  EXPECT_EQ(v.depth, 0u);
  EXPECT_FALSE(v.reason);
  EXPECT_FALSE(v.detail);
  EXPECT_TRUE(v.measures.empty());
  EXPECT_TRUE(v.sources.empty());

  // A second basis and depth show that both are taken from the arguments and not fixed.
  SlotValue d = filled_slot_value("file.sha256", "file", TextValue{"ab"}, Basis::Derived, 1);
  EXPECT_EQ(d.basis, Basis::Derived);
  EXPECT_EQ(d.depth, 1u);
}

// Fills the optional members and both lists of a run, with one filled and one empty value, so that
// a copy which forgets a member compares unequal.
Run sample_run() {
  Run run;
  run.reader = "imprints";
  run.version = "orv-imprints 0.1";
  run.status = RunStatus::Done;
  run.message = "done in time";
  SlotValue v = filled_slot_value("imprint.mains_hum", "imprints", TextValue{"present"}, Basis::Derived, 3);
  v.detail = "tracked at 50 Hz";
  v.measures.push_back(Measure{"frequency", 49.9, 50.1, "Hz", Basis::Derived});
  // Source is a variant, so the in-place tag names the alternative to construct from the arguments
  // that follow.
  v.sources.emplace_back(std::in_place_type<BytesSource>, 44, 1000, "samples");
  v.sources.emplace_back(std::in_place_type<TimeSource>, 0, 2.5);
  run.values.push_back(v);
  run.values.push_back(empty_slot_value("imprint.bandwidth", "imprints", "too short"));
  run.elapsed_ms = 17;
  run.inputs = "0123456789abcdef";
  // The keys go in as zeta, alpha, mid, which is not alphabetical, so a copy made through a
  // sorting JSON type would show.
  core::OrderedJson report = core::OrderedJson::object();
  report["zeta"] = 1;
  report["alpha"] = core::OrderedJson::array({1, 2, {{"y", true}, {"b", nullptr}}});
  report["mid"] = "text";
  run.report = report;
  return run;
}

TEST(CloneRun, DeepCopyKeepsReportOrder) {
  studio::Run original = sample_run();
  studio::Run copy = clone_run(original);
  EXPECT_EQ(copy, original);
  ASSERT_TRUE(copy.report);
  // Compares the written text, since it shows the order of the keys directly, also inside the
  // nested object, where y stays before b.
  EXPECT_EQ(core::write_json(*copy.report), R"({"zeta":1,"alpha":[1,2,{"y":true,"b":null}],"mid":"text"})");

  // Changing the copy leaves the original as it was.
  (*copy.report)["alpha"][2]["y"] = false;
  // The changes reach the report, both lists and the text inside the variant. Anything the copy
  // still shared with the original would show up in the checks below.
  copy.values[0].sources.clear();
  copy.values[0].measures[0].upper = 60;
  std::get<TextValue>(*copy.values[0].value).text = "absent";
  EXPECT_EQ((*original.report)["alpha"][2]["y"], true);
  EXPECT_EQ(original.values[0].sources.size(), 2u);
  EXPECT_EQ(original.values[0].measures[0].upper, 50.1);
  EXPECT_EQ(std::get<TextValue>(*original.values[0].value).text, "present");
}

TEST(WriteBasis, AddsOrReplacesTheMember) {
  // The replaced member keeps its place between slot and depth instead of moving to the end.
  core::OrderedJson ordered = {{"slot", "a"}, {"basis", "stated"}, {"depth", 1}};
  write_basis(ordered, Basis::Derived);
  EXPECT_EQ(core::write_json(ordered), R"({"slot":"a","basis":"derived","depth":1})");
  core::OrderedJson fresh = core::OrderedJson::object();
  write_basis(fresh, Basis::Supplied);
  EXPECT_EQ(core::write_json(fresh), R"({"basis":"supplied"})");

  // Keys are sorted here, so basis is written before zz. The second write replaces the first and
  // leaves one member.
  core::Json sorted = {{"zz", 1}};
  write_basis(sorted, Basis::Stated);
  write_basis(sorted, Basis::Supplied);
  EXPECT_EQ(core::write_json(sorted), R"({"basis":"supplied","zz":1})");
}

}  // namespace
}  // namespace orv::studio
