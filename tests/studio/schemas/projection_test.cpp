/*
 * Checks how project_record joins reader runs with schema classes, using runs built in memory and
 * schemas parsed from YAML text, so no workspace is needed. A schema yields one projection for
 * each of its classes, and each slot of a class becomes a row in the order the class lists it. A
 * row takes its values, reasons and readers from the run entries that match the slot's mapped id
 * or, without a mapping, its own name. The last test also pins the JSON text made from a
 * projection.
 */
#include "studio/schemas/projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

// Stamps the run's reader name on its values before they are moved in, so run and values agree on
// who gave them. The tests can then name the reader once per run.
orv::studio::Run run_of(std::string reader, std::vector<SlotValue> values) {
  orv::studio::Run run;
  run.reader = std::move(reader);
  run.version = "1";
  for (auto& v : values) v.reader = run.reader;
  run.values = std::move(values);
  return run;
}

SlotValue filled(std::string slot, Value value) {
  return filled_slot_value(slot, "", std::move(value), Basis::Derived, 1);
}

// A text that does not parse is recorded as a failure and gives a schema without classes, so
// callers check the number of projections before they index. The known ids decide which slots get
// a mapping.
Schema schema_of(const std::string& yaml, const KnownSlotIds& known, std::string file = "schemas/s.yaml") {
  Schema schema;
  schema.file = std::move(file);
  auto doc = parse_yaml_document(yaml);
  EXPECT_TRUE(doc) << doc.error();
  if (doc) read_schema_document(**doc, known, schema);
  return schema;
}

// activity.first_fix and note are known here although no run below gives them, which is what sets
// "no reader of this file fills it" apart from a slot that has no mapping at all.
const KnownSlotIds kKnown = {"file.sha256", "text.date", "activity.first_fix", "slow.a", "claim.place", "note"};

TEST(ProjectionTest, RowsAreFilledEmptyOrUnfilledWithTheirReasons) {
  // "own" is not a known id, so the user's value for it can reach its row only through the slot's
  // name.
  std::vector<orv::studio::Run> runs = {
      run_of("file", {filled("file.sha256", text_value("ab12"))}),
      run_of("text", {filled("text.date", text_value("2026-01-01")), filled("text.date", text_value("2026-01-02")),
                      empty_slot_value("text.date", "", "more than 200 dates; the rest are not listed")}),
      run_of("slow", {empty_slot_value("slow.a", "", "the reader is running")}),
      run_of("user", {filled("own", text_value("mine")), filled("claim.place", number_value(3.5, "m"))}),
  };
  // own and loose are listed by the class but not defined under slots. Both stay unmapped; own is
  // filled because a run has a value of that name, while loose is not.
  Schema schema = schema_of(R"(name: test
classes:
  C:
    description: The class.
    slots: [digest, dates, running, own, fix, loose, place]
slots:
  digest: {slot_uri: "studio:file.sha256", required: true, description: The digest.}
  dates: {slot_uri: "studio:text.date"}
  running: {slot_uri: "studio:slow.a"}
  fix: {slot_uri: "studio:activity.first_fix"}
  place: {slot_uri: "studio:claim.place"}
)",
                            kKnown);
  auto projections = project_record(runs, {schema});
  ASSERT_EQ(projections.size(), 1u);
  const Projection& p = projections[0];
  EXPECT_EQ(p.schema, "test");
  EXPECT_EQ(p.klass, "C");
  EXPECT_EQ(p.description, "The class.");
  EXPECT_EQ(p.file, "schemas/s.yaml");
  ASSERT_EQ(p.rows.size(), 7u);
  EXPECT_EQ(p.total, 7u);
  // digest, dates, own and place are filled; running has only an empty entry, and fix and loose
  // have no entry at all.
  EXPECT_EQ(p.filled, 4u);

  struct Expect {
    std::string state;
    std::vector<std::string> values, reasons, readers;
  };
  // In the order of the class's slots list, since the loop below pairs the two by index. The row
  // count asserted above keeps that index in range. In the second entry the reason of the empty
  // value is dropped, because the row has values; in the last, the number 3.5 and its unit "m" are
  // joined into one text.
  const Expect expected[] = {
      {"filled", {"ab12"}, {}, {"file"}},
      {"filled", {"2026-01-01", "2026-01-02"}, {}, {"text"}},  // the cap's empty entry counts as a match
      {"empty", {}, {"the reader is running"}, {"slow"}},
      {"filled", {"mine"}, {}, {"user"}},
      {"unfilled", {}, {"no reader of this file fills it"}, {}},
      {"unfilled", {}, {"no reader fills it; a value can be supplied"}, {}},
      {"filled", {"3.5 m"}, {}, {"user"}},
  };
  for (size_t i = 0; i < p.rows.size(); ++i) {
    EXPECT_EQ(p.rows[i].state, expected[i].state) << p.rows[i].slot;
    EXPECT_EQ(p.rows[i].values, expected[i].values) << p.rows[i].slot;
    EXPECT_EQ(p.rows[i].reasons, expected[i].reasons) << p.rows[i].slot;
    EXPECT_EQ(p.rows[i].readers, expected[i].readers) << p.rows[i].slot;
  }
  EXPECT_TRUE(p.rows[0].required);
  EXPECT_EQ(p.rows[0].description, "The digest.");
  EXPECT_EQ(p.rows[0].maps_to, "file.sha256");
  EXPECT_EQ(p.rows[3].maps_to, std::nullopt);
}

// Three runs match the same slot with nothing but empty entries. Reasons are kept one per entry,
// repeats included, while a reader's name is dropped only when it equals the one just before it:
// a, a, b, a becomes a, b, a.
TEST(ProjectionTest, EmptyMatchesKeepTheirReasonsAndReadersFoldOnlyNeighbours) {
  std::vector<orv::studio::Run> runs = {
      run_of("a", {empty_slot_value("x", "", "r1"), empty_slot_value("x", "", "r1")}),
      run_of("b", {empty_slot_value("x", "", "r2")}),
      run_of("a", {empty_slot_value("x", "", "r3")}),
  };
  // An entry without a reason adds nothing to the reasons, yet its reader "b" is still listed and
  // so keeps the two "a" apart.
  runs[1].values[0].reason.reset();
  auto projections = project_record(runs, {schema_of("classes: {C: {slots: [x]}}\n", {})});
  ASSERT_EQ(projections.size(), 1u);
  const ProjectionRow& row = projections[0].rows[0];
  EXPECT_EQ(row.state, "empty");
  EXPECT_EQ(row.reasons, (std::vector<std::string>{"r1", "r1", "r3"}));
  EXPECT_EQ(row.readers, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(projections[0].filled, 0u);
}

TEST(ProjectionTest, SchemasWithoutClassesGiveNothingAndNamelessOnesGoByFile) {
  // A schema that could not be read has problems and no classes, so it adds no projection: none
  // from broken, two from first and one from second make three.
  Schema broken;
  broken.file = "schemas/broken.yaml";
  broken.problems = {"no classes"};
  Schema first = schema_of("classes: {Same: {slots: [note]}, Other: {}}\n", kKnown, "schemas/one.yaml");
  Schema second = schema_of("name: two\nclasses: {Same: {}}\n", kKnown, "schemas/two.yaml");
  auto projections = project_record({}, {broken, first, second});
  ASSERT_EQ(projections.size(), 3u);
  EXPECT_EQ(projections[0].schema, "schemas/one.yaml");
  EXPECT_EQ(projections[0].klass, "Same");
  EXPECT_EQ(projections[1].klass, "Other");
  EXPECT_EQ(projections[1].total, 0u);
  EXPECT_EQ(projections[2].schema, "two");
  EXPECT_EQ(projections[2].klass, "Same");

  // Compared as whole text, so a member added, renamed or dropped in the JSON shows up here. Keys
  // are in alphabetical order, and klass is written as "class".
  EXPECT_EQ(core::write_json(projection_to_json({projections[0]})),
            R"([{"class":"Same","description":"","file":"schemas/one.yaml","filled":0,"rows":[)"
            R"({"description":"","maps_to":"note","readers":[],"reasons":["no reader of this file fills it"],)"
            R"("required":false,"slot":"note","state":"unfilled","values":[]}],"schema":"schemas/one.yaml","total":1}])");
}

}  // namespace
}  // namespace orv::studio
