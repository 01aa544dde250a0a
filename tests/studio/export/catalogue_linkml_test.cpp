// The slot catalogue as LinkML YAML: the exact text for small catalogues, the
// beginning of the built-in one, and what a YAML reader makes of it.
#include "studio/export/catalogue_linkml.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "studio/readers/registry.hpp"
#include "studio/readers/user_info.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

// The part that does not depend on the readers, apart from the version line, which joins the two
// arguments passed by linkml_of as "0.1.0 (standard)". It stops inside the classes mapping, so
// reader classes can follow at the same two-space indent, or the slots key can close it. The slot
// prefix is quoted because it ends in a colon, which plain YAML would take for a mapping key.
const std::string kSchemaHead =
    "id: urn:x-orv-studio:schema\n"
    "name: orvane_studio\n"
    "title: Orvane Studio slot catalogue\n"
    "description: Every slot the readers of this build fill. A record holds, for each slot, a value with its basis, "
    "depth and sources down to the bytes, or the reason it has none.\n"
    "version: 0.1.0 (standard)\n"
    "prefixes:\n"
    "  linkml: https://w3id.org/linkml/\n"
    "  studio: 'urn:x-orv-studio:slot:'\n"
    "  prov: http://www.w3.org/ns/prov#\n"
    "  dcat: http://www.w3.org/ns/dcat#\n"
    "default_prefix: studio\n"
    "imports:\n"
    "- linkml:types\n"
    "classes:\n"
    "  Band:\n"
    "    description: A closed interval containing a quantity; never collapsed to a point.\n"
    "    attributes:\n"
    "      lower:\n"
    "        range: float\n"
    "      upper:\n"
    "        range: float\n"
    "      unit:\n"
    "        range: string\n"
    "  Point:\n"
    "    description: A WGS 84 position.\n"
    "    attributes:\n"
    "      lat:\n"
    "        range: float\n"
    "      lon:\n"
    "        range: float\n"
    "  Bbox:\n"
    "    description: A WGS 84 bounding box.\n"
    "    attributes:\n"
    "      south:\n"
    "        range: float\n"
    "      west:\n"
    "        range: float\n"
    "      north:\n"
    "        range: float\n"
    "      east:\n"
    "        range: float\n";

// Builds a descriptor with only the parts these tests vary. The label is the same each time, so
// every class description made from it begins with "Label", a dash and the given text. Takes and
// slow keep their defaults.
ReaderInfo reader(std::string id, std::string version, std::string description, std::vector<SlotSpec> slots) {
  ReaderInfo info;
  info.id = std::move(id);
  info.version = std::move(version);
  info.label = "Label";
  info.description = std::move(description);
  info.kinds = all_file_kinds();
  info.slots = std::move(slots);
  return info;
}

// Pins the version and edition name, so the expected text does not change with the build.
std::string linkml_of(const std::vector<const ReaderInfo*>& infos) {
  return write_slot_catalogue_linkml(infos, "0.1.0", "standard");
}

TEST(CatalogueLinkml, EmptyListGivesTheFixedClassesAndNoSlots) {
  // With no slots the key is still written, as an empty mapping, so a reader of the file always
  // finds a mapping there.
  EXPECT_EQ(linkml_of({}), kSchemaHead + "slots: {}\n");
}

TEST(CatalogueLinkml, SmallCatalogueExactly) {
  // The slots cover different paths through the writer: a list becomes a multivalued string, a
  // band keeps its own class and unit, and a reading becomes a string, once plain and once with
  // the multivalued flag set. The last one, dup.x, is defined again by the next reader.
  const ReaderInfo first = reader(
      "geo", "orv-geocode 0.1", "Reads claims: place and time.",
      {slot_spec("geo.coverage", "Coverage", "list", std::nullopt, "Datasets that cover the claim."),
       slot_spec("geo.shot", "Shot", "band", "s", "Earth's rotation read from the star field: the playback factor."),
       slot_spec("geo.hum", "Hum", "reading", std::nullopt, "The file's hum, as heard."),
       slot_spec("geo.noise", "Noise", "reading", std::nullopt, "Noise.", true),
       slot_spec("dup.x", "First", "number", "m", "The first definition.")});
  // Redefines dup.x with another title, another range and no unit, and lists it after note, which
  // makes both the winning definition and its position visible.
  const ReaderInfo second = reader("x", "1", "Two words.",
                                   {slot_spec("note", "Note", "text", std::nullopt, "A note.", true),
                                    slot_spec("dup.x", "Second", "datetime", std::nullopt, "The later definition.")});
  // The id starts with a sharp s, two bytes in UTF-8, whose capital form is two letters, so the
  // class becomes SSigReading while the reader annotation keeps the id as given. With no slots,
  // its list is written as an empty sequence.
  const ReaderInfo empty = reader("\xC3\x9F" "ig", "2", "Nothing.", {});
  // Both classes list dup_x, but the slots section holds it once. It keeps the place of its first
  // appearance, before note, and takes the whole later definition, so the unit m from the first
  // one is gone. Quotes appear only where plain YAML would be misread: around a text with a colon
  // and a blank, where an inner apostrophe is doubled, and around versions such as 1 that would
  // read as numbers. "The file's hum, as heard." needs none.
  const std::string expected = kSchemaHead +
                               "  GeoReading:\n"
                               "    description: 'Label \xE2\x80\x94 Reads claims: place and time.'\n"
                               "    annotations:\n"
                               "      reader: geo\n"
                               "      reader_version: orv-geocode 0.1\n"
                               "    slots:\n"
                               "    - geo_coverage\n"
                               "    - geo_shot\n"
                               "    - geo_hum\n"
                               "    - geo_noise\n"
                               "    - dup_x\n"
                               "  XReading:\n"
                               "    description: Label \xE2\x80\x94 Two words.\n"
                               "    annotations:\n"
                               "      reader: x\n"
                               "      reader_version: '1'\n"
                               "    slots:\n"
                               "    - note\n"
                               "    - dup_x\n"
                               "  SSigReading:\n"
                               "    description: Label \xE2\x80\x94 Nothing.\n"
                               "    annotations:\n"
                               "      reader: \xC3\x9Fig\n"
                               "      reader_version: '2'\n"
                               "    slots: []\n"
                               "slots:\n"
                               "  geo_coverage:\n"
                               "    title: Coverage\n"
                               "    description: Datasets that cover the claim.\n"
                               "    slot_uri: studio:geo.coverage\n"
                               "    range: string\n"
                               "    multivalued: true\n"
                               "  geo_shot:\n"
                               "    title: Shot\n"
                               "    description: 'Earth''s rotation read from the star field: the playback factor.'\n"
                               "    slot_uri: studio:geo.shot\n"
                               "    range: Band\n"
                               "    unit:\n"
                               "      ucum_code: s\n"
                               "  geo_hum:\n"
                               "    title: Hum\n"
                               "    description: The file's hum, as heard.\n"
                               "    slot_uri: studio:geo.hum\n"
                               "    range: string\n"
                               "  geo_noise:\n"
                               "    title: Noise\n"
                               "    description: Noise.\n"
                               "    slot_uri: studio:geo.noise\n"
                               "    range: string\n"
                               "    multivalued: true\n"
                               "  dup_x:\n"
                               "    title: Second\n"
                               "    description: The later definition.\n"
                               "    slot_uri: studio:dup.x\n"
                               "    range: datetime\n"
                               "  note:\n"
                               "    title: Note\n"
                               "    description: A note.\n"
                               "    slot_uri: studio:note\n"
                               "    range: string\n"
                               "    multivalued: true\n";
  EXPECT_EQ(linkml_of({&first, &second, &empty}), expected);
}

TEST(CatalogueLinkml, TextsThatReadAsOtherTypesAreQuotedAndLongOnesStayOnOneLine) {
  // Far longer than a usual YAML line width, so a writer that folds long text would break it.
  const std::string long_text(3000, 'w');
  // Each text is a trap of its own: true, null, .nan and 0123 would read as a boolean, a null or a
  // number, a leading dash as a list item, a leading hash as a comment, and blanks at the ends
  // would be dropped.
  const ReaderInfo info = reader("q", "true", long_text,
                                 {slot_spec("q.a", "0123", "text", std::nullopt, "- dash first"),
                                  slot_spec("q.b", ".nan", "point", std::nullopt, "# not a comment"),
                                  slot_spec("q.c", "null", "bbox", "px", " padded ")});
  const std::string text = linkml_of({&info});
  // The newline directly after the long text shows that the description stays on one line to its
  // end.
  EXPECT_NE(text.find("    description: Label \xE2\x80\x94 " + long_text + "\n"), std::string::npos);
  EXPECT_NE(text.find("      reader_version: 'true'\n"), std::string::npos);
  EXPECT_NE(text.find("    title: '0123'\n    description: '- dash first'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    title: '.nan'\n    description: '# not a comment'\n    slot_uri: studio:q.b\n    range: Point\n"),
            std::string::npos);
  EXPECT_NE(text.find("    title: 'null'\n    description: ' padded '\n    slot_uri: studio:q.c\n    range: Bbox\n"
                      "    unit:\n      ucum_code: px\n"),
            std::string::npos);
  // Reading the text back confirms the quoting by its effect: the title arrives as the text "null"
  // and the padded description keeps both blanks.
  auto parsed = parse_yaml_document(text);
  ASSERT_TRUE(parsed) << parsed.error();
  const YamlNode* slot = (*parsed)->find("slots")->find("q_c");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->find("title")->as_text(), "null");
  EXPECT_EQ(slot->find("description")->as_text(), " padded ");
}

TEST(CatalogueLinkml, NamesAndRanges) {
  // Only the first character is raised, by Unicode rules and not just ASCII: an accented letter
  // gets its capital and a sharp s becomes SS. A digit or an existing capital stays, and an empty
  // id leaves the bare suffix.
  const std::vector<std::pair<std::string, std::string>> classes = {
      {"file", "FileReading"}, {"", "Reading"}, {"\xC3\xA9lan", "\xC3\x89lanReading"},
      {"\xC3\x9F", "SSReading"}, {"Pelk", "PelkReading"}, {"1x", "1xReading"},
  };
  for (const auto& [id, name] : classes) EXPECT_EQ(reader_class_name(id), name) << id;
  // The match is by exact case, so "Band" is not known as a range and falls back to string, as
  // does the empty one. A list also maps to string; that it holds several values is stated by the
  // multivalued key instead.
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"band", "Band"},   {"bbox", "Bbox"},     {"point", "Point"},  {"number", "float"}, {"datetime", "datetime"},
      {"text", "string"}, {"list", "string"},   {"reading", "string"}, {"Band", "string"}, {"", "string"},
  };
  for (const auto& [range, linkml] : ranges) EXPECT_EQ(linkml_range(range), linkml) << range;
  // Every dot is replaced, not just the first, and an id without dots passes through unchanged.
  EXPECT_EQ(linkml_slot_key("a.b.c"), "a_b_c");
  EXPECT_EQ(linkml_slot_key("note"), "note");
}

// The catalogue of this build as a YAML reader sees it: its known beginning,
// one class per reader and one slot per catalogue entry with its range.
TEST(CatalogueLinkml, BuiltInCatalogueReadsBackSlotForSlot) {
  auto registry = build_reader_registry(Tools{});
  const std::vector<const ReaderInfo*> infos = reader_infos(*registry);
  const std::string text = linkml_of(infos);
  // Compares only the beginning, up to the file reader's slots, and on failure prints the first
  // 2000 bytes instead of the whole catalogue.
  EXPECT_TRUE(text.starts_with(kSchemaHead +
                               "  FileReading:\n"
                               "    description: File \xE2\x80\x94 What the file system states about the file, its "
                               "digest, and its format read from its leading bytes.\n"
                               "    annotations:\n"
                               "      reader: file\n"
                               "      reader_version: '1'\n"
                               "    slots:\n"
                               "    - file_name\n"
                               "    - file_size\n"
                               "    - file_modified\n"
                               "    - file_sha256\n"
                               "    - file_format\n"
                               "    - file_media_type\n"))
      << text.substr(0, 2000);
  // The line break before "slots:" ties the match to the top-level key, since the slots key inside
  // a class is indented.
  EXPECT_NE(text.find("\nslots:\n"
                      "  file_name:\n"
                      "    title: Name\n"
                      "    description: The file's name, as the file system states it.\n"
                      "    slot_uri: studio:file.name\n"
                      "    range: string\n"
                      "  file_size:\n"
                      "    title: Size\n"
                      "    description: The number of bytes.\n"
                      "    slot_uri: studio:file.size\n"
                      "    range: float\n"
                      "    unit:\n"
                      "      ucum_code: byte\n"),
            std::string::npos);

  auto parsed = parse_yaml_document(text);
  ASSERT_TRUE(parsed) << parsed.error();
  // This reference and the node pointers below point into the parsed document, so parsed has to
  // outlive them.
  const YamlNode& root = **parsed;
  const YamlNode* classes = root.find("classes");
  const YamlNode* slots = root.find("slots");
  ASSERT_TRUE(classes && slots);
  // Three fixed classes, Band, Point and Bbox, come before one class for each descriptor. The
  // user's descriptor is the last, so its class closes the mapping.
  ASSERT_EQ(classes->pairs().size(), 3 + infos.size());
  EXPECT_EQ(classes->pairs().back().key->text(), "UserReading");
  EXPECT_EQ(root.find("version")->as_text(), "0.1.0 (standard)");

  // Runs on across all readers and gives the position expected in the shared slots mapping. This
  // works only while no two readers define the same id: in the small catalogue above, dup.x would
  // make seven entries against six slots, and the positions would drift apart.
  size_t entries = 0;
  for (const ReaderInfo* info : infos) {
    const YamlNode* cls = classes->find(reader_class_name(info->id));
    ASSERT_TRUE(cls) << info->id;
    EXPECT_EQ(cls->find("annotations")->find("reader_version")->as_text(), info->version);
    // Asserted rather than expected, because the inner loop indexes both lists with the same i.
    ASSERT_EQ(cls->find("slots")->items().size(), info->slots.size()) << info->id;
    for (size_t i = 0; i < info->slots.size(); ++i) {
      const SlotSpec& slot_def = info->slots[i];
      const std::string key = linkml_slot_key(slot_def.id);
      EXPECT_EQ(cls->find("slots")->items()[i]->text(), key);
      EXPECT_EQ(slots->pairs()[entries].key->text(), key) << "catalogue order";
      ++entries;
      const YamlNode* entry = slots->find(key);
      ASSERT_TRUE(entry) << key;
      EXPECT_EQ(entry->find("title")->as_text(), slot_def.label) << key;
      EXPECT_EQ(entry->find("description")->as_text(), slot_def.description) << key;
      EXPECT_EQ(entry->find("slot_uri")->as_text(), "studio:" + slot_def.id) << key;
      EXPECT_EQ(entry->find("range")->as_text(), linkml_range(slot_def.range)) << key;
      // The key is written only when true, so a single-valued slot must lack it altogether. A
      // range of "list" counts as multivalued even when the descriptor's flag is false.
      const YamlNode* multivalued = entry->find("multivalued");
      if (slot_def.multivalued || slot_def.range == "list")
        EXPECT_TRUE(multivalued && multivalued->as_bool() == true) << key;
      else
        EXPECT_FALSE(multivalued) << key;
      // A slot without a unit has no unit key at all here, unlike the JSON form, which writes
      // null.
      const YamlNode* unit = entry->find("unit");
      if (slot_def.unit)
        EXPECT_TRUE(unit && unit->find("ucum_code")->as_text() == *slot_def.unit) << key;
      else
        EXPECT_FALSE(unit) << key;
    }
  }
  // With the position checks above, an equal count shows that the mapping holds no slot beyond
  // those of the readers.
  EXPECT_EQ(slots->pairs().size(), entries);
  // The standard edition with all eight readers.
  EXPECT_EQ(registry->readers.size(), 8u);
  // 3 fixed classes, 8 readers and the user make 12.
  EXPECT_EQ(classes->pairs().size(), 12u);
  // An exact total, so adding or removing a slot in any reader of this build means changing this
  // number.
  EXPECT_EQ(slots->pairs().size(), 74u);
  // An id without a dot gives a key and a URI ending that are the same word.
  const YamlNode* note = slots->find("note");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->find("slot_uri")->as_text(), "studio:note");
}

TEST(CatalogueLinkml, AnEditionWithFewerReadersKeepsTheFixedClassesAndTheUser) {
  // The names are passed as text, then file, yet the classes come out with file first: the list
  // selects readers, and their built-in order decides the sequence.
  auto registry = build_reader_registry(Tools{}, builtin_readers(), {"text", "file"});
  auto parsed = parse_yaml_document(linkml_of(reader_infos(*registry)));
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> names;
  for (const auto& pair : (*parsed)->find("classes")->pairs()) names.push_back(pair.key->text());
  // The user's class is there although the list does not name it, and the fixed classes stay
  // whatever the selection.
  EXPECT_EQ(names, (std::vector<std::string>{"Band", "Point", "Bbox", "FileReading", "TextReading", "UserReading"}));
}

}  // namespace
}  // namespace orv::studio
