/*
 * Checks how a schema's YAML becomes classes and slots, and what is reported when it cannot. Most
 * tests parse a text with read_text and look at the Schema that read_schema_document fills: the
 * studio slot each slot maps to, how usage and definition combine, and what is_a brings in. The
 * file problems test goes through find_folder_schemas instead, since size, encoding and file type
 * are judged on real files. The last test pins the JSON form.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "studio/schemas/schema.hpp"
#include "studio/schemas/schema_files.hpp"
#include "support/scratch_folder.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// A mapping counts only when it names one of these ids; for instance media.nothing, used below, is
// left out on purpose.
const KnownSlotIds kKnown = {"file.sha256", "media.created", "media.position", "activity.first_fix",
                             "claim.place", "note"};

// A text that does not parse is recorded as a failure and gives a schema without classes. The file
// member stays empty, as no file is involved.
Schema read_text(const std::string& yaml) {
  Schema schema;
  auto doc = parse_yaml_document(yaml);
  EXPECT_TRUE(doc) << doc.error();
  if (doc) read_schema_document(**doc, kKnown, schema);
  return schema;
}

// Points into klass at the first slot of that name, so the schema must outlive the pointer.
// Returns null when there is none.
const SchemaSlot* slot_named(const SchemaClass& klass, std::string_view name) {
  for (const auto& s : klass.slots)
    if (s.name == name) return &s;
  return nullptr;
}

// Keeps order and repeats, so the tests can see where each slot came from and whether duplicates
// stay.
std::vector<std::string> slot_names(const SchemaClass& klass) {
  std::vector<std::string> names;
  for (const auto& s : klass.slots) names.push_back(s.name);
  return names;
}

// unknown_uri has a studio address with an unknown id, so its exact_mappings are tried next.
// mapped passes over a foreign address and a number before its third item matches.
// activity_first_fix matches by name, with underscores standing for the dots and underscores of
// activity.first_fix. A prefix may be bound by a plain text or by a prefix_reference.
TEST(SchemaLoadTest, SlotsMapBySlotUriThenExactMappingsThenName) {
  Schema schema = read_text(R"(id: https://example.org/s
name: s
description: A test.
prefixes:
  studio: "urn:x-orv-studio:slot:"
  st: {prefix_reference: "urn:x-orv-studio:slot:"}
  other: https://example.org/v/
classes:
  C:
    slots: [by_uri, by_ref, bare, full_iri, unknown_uri, mapped, skipped_items, activity_first_fix, note,
            foreign, plain_own]
slots:
  by_uri: {slot_uri: "studio:file.sha256"}
  by_ref: {slot_uri: "st:media.created"}
  full_iri: {slot_uri: "urn:x-orv-studio:slot:media.position"}
  unknown_uri:
    slot_uri: studio:media.nothing
    exact_mappings: [studio:claim.place]
  mapped: {exact_mappings: [other:x, 12, "studio:file.sha256"]}
  skipped_items: {exact_mappings: studio:file.sha256}
  foreign: {slot_uri: "other:file.sha256"}
)");
  // A slot that maps to nothing is not a problem of the schema.
  EXPECT_TRUE(schema.problems.empty());
  EXPECT_EQ(schema.id, "https://example.org/s");
  EXPECT_EQ(schema.name, "s");
  EXPECT_EQ(schema.description, "A test.");
  ASSERT_EQ(schema.classes.size(), 1u);
  struct Expect {
    const char* slot;
    std::optional<std::string> maps_to;
    std::optional<std::string> by;
  };
  const Expect expected[] = {
      {"by_uri", "file.sha256", "slot_uri"},
      {"by_ref", "media.created", "slot_uri"},
      {"full_iri", "media.position", "slot_uri"},
      {"unknown_uri", "claim.place", "exact_mappings"},
      {"mapped", "file.sha256", "exact_mappings"},
      {"skipped_items", std::nullopt, std::nullopt},  // not a sequence
      {"activity_first_fix", "activity.first_fix", "name"},
      {"note", "note", "name"},
      {"foreign", std::nullopt, std::nullopt},
      {"plain_own", std::nullopt, std::nullopt},
  };
  for (const auto& e : expected) {
    const SchemaSlot* s = slot_named(schema.classes[0], e.slot);
    // Stops the test before a null pointer is dereferenced.
    ASSERT_NE(s, nullptr) << e.slot;
    EXPECT_EQ(s->maps_to, e.maps_to) << e.slot;
    EXPECT_EQ(s->mapped_by, e.by) << e.slot;
  }
  // Undefined anywhere: the defaults.
  const SchemaSlot* bare = slot_named(schema.classes[0], "activity_first_fix");
  EXPECT_EQ(bare->description, "");
  EXPECT_EQ(bare->range, "string");
  EXPECT_FALSE(bare->required);
}

TEST(SchemaLoadTest, StudioSlotOfIri) {
  SchemaPrefixes prefixes = {{"s", "urn:x-orv-studio:slot:"}, {"studio", "https://elsewhere.example/"}};
  EXPECT_EQ(studio_slot_of_iri("s:note", prefixes, kKnown), "note");
  // "studio:" counts by itself even when the schema binds it elsewhere.
  EXPECT_EQ(studio_slot_of_iri("studio:media.created", prefixes, kKnown), "media.created");
  EXPECT_EQ(studio_slot_of_iri("studio:media.created", {}, kKnown), "media.created");
  EXPECT_EQ(studio_slot_of_iri("urn:x-orv-studio:slot:note", {}, kKnown), "note");
  // Ids are case-sensitive. The next two show that a bare id without a prefix is no address, and
  // that a prefix with nothing after it names no slot.
  EXPECT_EQ(studio_slot_of_iri("studio:Note", {}, kKnown), std::nullopt);
  EXPECT_EQ(studio_slot_of_iri("note", {}, kKnown), std::nullopt);
  EXPECT_EQ(studio_slot_of_iri("s:", prefixes, kKnown), std::nullopt);
}

// For defined, the usage wins on required and description, and the range comes from the definition
// because the usage has none. undefined has no definition, so there the usage's slot_uri does
// count.
TEST(SchemaLoadTest, UsageAndDefinitionEachHaveTheirSay) {
  Schema schema = read_text(R"(classes:
  C:
    slots: [defined, undefined, typed, plain]
    slot_usage:
      defined: {required: true, description: From usage, slot_uri: "studio:note"}
      undefined: {slot_uri: "studio:note", range: integer}
      typed: {required: yes}
slots:
  defined: {required: false, description: From definition, range: float, slot_uri: "studio:file.sha256"}
  typed: {range: "", description: 12}
  plain: {range: [a], required: True}
)");
  ASSERT_EQ(schema.classes.size(), 1u);
  const SchemaClass& c = schema.classes[0];
  const SchemaSlot* defined = slot_named(c, "defined");
  EXPECT_TRUE(defined->required);
  EXPECT_EQ(defined->description, "From usage");
  EXPECT_EQ(defined->range, "float");
  EXPECT_EQ(defined->maps_to, "file.sha256");  // the usage's slot_uri is not read
  const SchemaSlot* undefined = slot_named(c, "undefined");
  EXPECT_EQ(undefined->maps_to, "note");
  EXPECT_EQ(undefined->mapped_by, "slot_uri");
  EXPECT_EQ(undefined->range, "integer");
  const SchemaSlot* typed = slot_named(c, "typed");
  EXPECT_FALSE(typed->required);  // "yes" is a text
  // An empty text is a text and is kept, whereas the list given as range for plain is not one and
  // falls back to "string". The number given as description is likewise treated as absent.
  EXPECT_EQ(typed->range, "");
  EXPECT_EQ(typed->description, "");
  const SchemaSlot* plain = slot_named(c, "plain");
  EXPECT_EQ(plain->range, "string");
  // "True" is read as a boolean, unlike "yes".
  EXPECT_TRUE(plain->required);
}

TEST(SchemaLoadTest, SlotsComeFromSlotsThenAttributesWithoutDeDuplication) {
  Schema schema = read_text(R"(classes:
  C:
    slots: [a, 7, b, a]
    attributes:
      b: {range: float}
      c:
      12: {}
  Other: nothing
  5: {slots: [x]}
)");
  ASSERT_EQ(schema.classes.size(), 2u);
  // The number 7 in slots and the key 12 in attributes are not texts and are skipped; c has no
  // body but still counts. The repeated a and the second b both stay.
  EXPECT_EQ(slot_names(schema.classes[0]), (std::vector<std::string>{"a", "b", "a", "b", "c"}));
  // Index 3 is the b from attributes; the b at index 1 comes from the slots list.
  EXPECT_EQ(schema.classes[0].slots[3].range, "float");
  // Other has a text where a mapping belongs, and still becomes a class without slots. The class
  // keyed 5 is dropped, which leaves two.
  EXPECT_TRUE(schema.classes[1].slots.empty());
}

TEST(SchemaLoadTest, InheritanceFollowsIsAWithinEightLookUps) {
  Schema schema = read_text(R"(classes:
  Self: {is_a: Self, slots: [s]}
  PingA: {is_a: PingB, slots: [a, shared]}
  PingB: {is_a: PingA, slots: [b, shared]}
  B: {is_a: Z, slots: [b1]}
  C: {is_a: B, slots: [c1], description: The C.}
  Base: {slots: [x, y]}
  Child: {is_a: Base, slots: [y, z], description: 5}
  L0: {slots: [l0]}
  L1: {is_a: L0, slots: [l1]}
  L2: {is_a: L1, slots: [l2]}
  L3: {is_a: L2, slots: [l3]}
  L4: {is_a: L3, slots: [l4]}
  L5: {is_a: L4, slots: [l5]}
  L6: {is_a: L5, slots: [l6]}
  L7: {is_a: L6, slots: [l7]}
  L8: {is_a: L7, slots: [l8]}
  L9: {is_a: L8, slots: [l9]}
)");
  // The return type is spelled out so that the lambda gives a reference into schema.classes and
  // not a copy. An unknown name is recorded as a failure and answered with an empty static class.
  auto klass = [&](std::string_view name) -> const SchemaClass& {
    for (const auto& c : schema.classes)
      if (c.name == name) return c;
    static SchemaClass none;
    ADD_FAILURE() << name;
    return none;
  };
  EXPECT_EQ(slot_names(klass("Self")), (std::vector<std::string>{"s"}));
  // A class's own slots come first, then those of its ancestors that it does not have yet. The
  // shared slot of PingB is therefore left out, and coming back round to PingA adds nothing.
  EXPECT_EQ(slot_names(klass("PingA")), (std::vector<std::string>{"a", "shared", "b"}));
  EXPECT_EQ(slot_names(klass("Child")), (std::vector<std::string>{"y", "z", "x"}));
  EXPECT_EQ(klass("Child").description, "");
  EXPECT_EQ(klass("C").description, "The C.");
  EXPECT_EQ(slot_names(klass("C")), (std::vector<std::string>{"c1", "b1"}));
  // l8 down to l0 make nine. L9 also has nine, l9 down to l1, because the limit cuts off l0.
  EXPECT_EQ(slot_names(klass("L8")).size(), 9u);  // eight look-ups reach L0
  EXPECT_EQ(slot_names(klass("L9")).size(), 9u);  // L0 is a ninth look-up away
  // C reaches the missing Z through B, so both classes report it under their own names. Neither a
  // loop nor the look-up limit is reported as a problem.
  EXPECT_EQ(schema.problems, (std::vector<std::string>{"class B: is_a Z is not in this schema",
                                                       "class C: is_a Z is not in this schema"}));
}

// The number that starts each name fixes the sort order, so schemas[i] is the file numbered i + 1.
// A new file has to keep to this, or the indexes below shift.
TEST(SchemaLoadTest, FileProblems) {
  ScratchFolder ws("schema_problems");
  auto put = [&](const std::string& name, const std::string& text) { ws.write("schemas/" + name, text); };
  put("01-empty.yaml", "");
  put("02-two.yaml", "classes: {A: {}}\n---\nclasses: {B: {}}\n");
  put("03-syntax.yaml", "classes: [unclosed\n");
  put("04-utf8.yaml", "name: caf\xe9\n");
  put("05-list.yaml", "- a\n- b\n");
  put("06-noclasses.yaml", "id: x\nname: n\ndescription: d\nclasses: [A]\n");
  // Ten items in a, and each later list names the one before it ten times: a1 stands for 100, a2
  // for 1000, and a8 for a thousand million. The text itself stays small, so only a count of the
  // expanded nodes can stop it.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) bomb += std::string(k ? ", " : "") + "*a" + (i > 1 ? std::to_string(i - 1) : "");
    bomb += "]\n";
  }
  put("07-bomb.yaml", bomb);
  put("08-deep.yaml", "classes: " + std::string(5000, '[') + std::string(5000, ']') + "\n");
  // The schema is sound and the padding is a comment, so size is the only ground for refusing it.
  put("09-huge.yaml", "classes: {A: {}}\n#" + std::string(kYamlMaxBytes, ' ') + "\n");
  put("10-sound.yaml", "classes: {A: {slots: [note]}}\n");
  // A plain open of a FIFO for reading waits until a writer appears, so the file's type has to be
  // found out before its content is read.
  ASSERT_EQ(::mkfifo(ws.file("schemas/11-fifo.yaml").c_str(), 0600), 0);

  auto schemas = find_folder_schemas(kKnown, ws.path());
  // A file that cannot be used still gets an entry, with its problem. The assert also guards the
  // indexes below.
  ASSERT_EQ(schemas.size(), 11u);
  // Gives "?" unless there is exactly one problem, so a second, unexpected message fails the
  // comparison too.
  auto problem = [&](size_t i) { return schemas[i].problems.size() == 1 ? schemas[i].problems[0] : "?"; };
  EXPECT_TRUE(problem(0).starts_with("not YAML: ")) << problem(0);
  EXPECT_EQ(problem(1), "not YAML: the text holds more than one YAML document");
  EXPECT_TRUE(problem(2).starts_with("not YAML: ")) << problem(2);
  // The byte is counted from zero: "name: caf" fills bytes 0 to 8.
  EXPECT_EQ(problem(3), "not valid UTF-8 (at byte 9)");
  EXPECT_EQ(problem(4), "no classes");
  EXPECT_EQ(problem(5), "no classes");
  // A sequence under classes counts as no classes, but the members read beside it are kept.
  EXPECT_EQ(schemas[5].id, "x");
  EXPECT_EQ(schemas[5].name, "n");
  EXPECT_EQ(schemas[5].description, "d");
  EXPECT_EQ(problem(6), "not YAML: aliases expand to more than 1000000 nodes");
  EXPECT_EQ(problem(7), "not YAML: nesting deeper than 256 levels");
  EXPECT_EQ(problem(8), "larger than 4 MiB; the file is not read");
  EXPECT_TRUE(schemas[9].problems.empty());
  EXPECT_EQ(schemas[9].file, "schemas/10-sound.yaml");
  EXPECT_NE(problem(10).find("is not a regular file"), std::string::npos) << problem(10);
  for (size_t i : {0, 1, 2, 3, 6, 7, 8, 10}) EXPECT_TRUE(schemas[i].classes.empty()) << i;
}

TEST(SchemaLoadTest, SchemasToJsonHoldsEveryMember) {
  Schema schema = read_text("name: n\nclasses:\n  A:\n    description: The A.\n    slots: [note, own]\n");
  schema.file = "schemas/a.yaml";
  // The broken schema is filled by position, file first and problems last, so this line depends on
  // the order of Schema's members.
  core::Json json = schemas_to_json({schema, Schema{"broken.linkml.yaml", "", "", "", {}, {"no classes"}}});
  // A slot without a mapping has null for maps_to and mapped_by; the keys are not left out.
  EXPECT_EQ(core::write_json(json),
            R"([{"classes":[{"description":"The A.","name":"A","slots":[)"
            R"({"description":"","mapped_by":"name","maps_to":"note","name":"note","range":"string","required":false},)"
            R"({"description":"","mapped_by":null,"maps_to":null,"name":"own","range":"string","required":false}]}],)"
            R"("description":"","file":"schemas/a.yaml","id":"","name":"n","problems":[]},)"
            R"({"classes":[],"description":"","file":"broken.linkml.yaml","id":"","name":"","problems":["no classes"]}])");
}

}  // namespace
}  // namespace orv::studio
