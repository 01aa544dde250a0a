/*
 * Builds trees by hand or by parsing, passes them to emit_yaml and compares the output with the
 * exact text expected. Several tests then send that output back through parse_yaml_document, so
 * that writer and reader are held to each other and not only to fixed strings. Both calls give a
 * result holding either a value or an error message, so it is asserted before it is dereferenced.
 * Each test makes its own trees and shares no state with the others.
 */
#include "studio/yaml/yaml_emit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Items are pushed in the order given, which is the order their dashes take in the output.
std::shared_ptr<YamlNode> text_list(std::initializer_list<const char*> items) {
  auto list = YamlNode::sequence();
  for (const char* item : items) list->push(yaml_text(item));
  return list;
}

// The order of the set calls fixes the order of the written keys. A pair such as lat and float
// becomes a nested mapping: lat, holding range: float.
YamlNodePtr fixed_class(const std::string& description, const Attributes& attributes) {
  auto klass = YamlNode::mapping();
  klass->set("description", yaml_text(description));
  auto attrs = YamlNode::mapping();
  for (const auto& [name, range] : attributes) {
    auto a = YamlNode::mapping();
    a->set("range", yaml_text(range));
    attrs->set(name, a);
  }
  klass->set("attributes", attrs);
  return klass;
}

// A tree shaped like the head of the slot catalogue, to hold the emitter to
// the exact text that document needs.
TEST(YamlEmitTest, WritesBlockStyleWithTwoSpacesAndIndentlessSequences) {
  auto doc = YamlNode::mapping();
  // No colon here is followed by a space or ends the value, so it is written plain. The studio
  // prefix below ends in a colon and needs quotes.
  doc->set("id", yaml_text("urn:x-orv-studio:schema"));
  doc->set("name", yaml_text("orvane_studio"));
  doc->set("version", yaml_text("0.1.0 (standard)"));
  auto prefixes = YamlNode::mapping();
  prefixes->set("linkml", yaml_text("https://w3id.org/linkml/"));
  prefixes->set("studio", yaml_text("urn:x-orv-studio:slot:"));
  prefixes->set("prov", yaml_text("http://www.w3.org/ns/prov#"));
  doc->set("prefixes", prefixes);
  doc->set("imports", text_list({"linkml:types"}));
  auto classes = YamlNode::mapping();
  classes->set("Point", fixed_class("A WGS 84 position.", {{"lat", "float"}, {"lon", "float"}}));
  auto reading = YamlNode::mapping();
  reading->set("description",
               yaml_text("File — What the file system states about the file, its digest, and its format read "
                         "from its leading bytes."));
  auto annotations = YamlNode::mapping();
  annotations->set("reader", yaml_text("file"));
  // The digit is a text, so it must be written as '1'; plain, it would read back as an integer.
  annotations->set("reader_version", yaml_text("1"));
  reading->set("annotations", annotations);
  reading->set("slots", text_list({"file_name", "file_size"}));
  classes->set("FileReading", reading);
  // A sequence without items has no dash to write, and a bare key would read back as null, so the
  // output must say []. The empty mapping under none gets {} likewise.
  auto empty = YamlNode::mapping();
  empty->set("slots", YamlNode::sequence());
  classes->set("EmptyReading", empty);
  doc->set("classes", classes);
  auto slots = YamlNode::mapping();
  auto size = YamlNode::mapping();
  size->set("title", yaml_text("Size"));
  // The colon before a space forces single quotes, and inside those the apostrophe has to be
  // doubled, giving Earth''s.
  size->set("description", yaml_text("Earth's rotation read from the star field: the playback factor."));
  size->set("multivalued", yaml_bool(true));
  auto unit = YamlNode::mapping();
  unit->set("ucum_code", yaml_text("byte"));
  size->set("unit", unit);
  slots->set("file_size", size);
  doc->set("slots", slots);
  doc->set("none", YamlNode::mapping());

  auto text = emit_yaml(*doc);
  ASSERT_TRUE(text) << text.error();
  // A nested mapping steps in two spaces, but the dashes of a sequence stay in the column of their
  // key: "- linkml:types" starts where imports does.
  EXPECT_EQ(*text,
            "id: urn:x-orv-studio:schema\n"
            "name: orvane_studio\n"
            "version: 0.1.0 (standard)\n"
            "prefixes:\n"
            "  linkml: https://w3id.org/linkml/\n"
            "  studio: 'urn:x-orv-studio:slot:'\n"
            "  prov: http://www.w3.org/ns/prov#\n"
            "imports:\n"
            "- linkml:types\n"
            "classes:\n"
            "  Point:\n"
            "    description: A WGS 84 position.\n"
            "    attributes:\n"
            "      lat:\n"
            "        range: float\n"
            "      lon:\n"
            "        range: float\n"
            "  FileReading:\n"
            "    description: File — What the file system states about the file, its digest, and its format "
            "read from its leading bytes.\n"
            "    annotations:\n"
            "      reader: file\n"
            "      reader_version: '1'\n"
            "    slots:\n"
            "    - file_name\n"
            "    - file_size\n"
            "  EmptyReading:\n"
            "    slots: []\n"
            "slots:\n"
            "  file_size:\n"
            "    title: Size\n"
            "    description: 'Earth''s rotation read from the star field: the playback factor.'\n"
            "    multivalued: true\n"
            "    unit:\n"
            "      ucum_code: byte\n"
            "none: {}\n");
}

TEST(YamlEmitTest, ChoosesEachTextsStyle) {
  struct Case {
    std::string text;
    YamlStyle style;
    std::string written;  // the value as it stands after "k: "
  };
  // Quotes are expected where plain text would be misread: a colon at the end or before a space, a
  // # after a space, outer spaces, a leading indicator, or a spelling of a number or boolean. A
  // tab needs double quotes for its escape. Text with line breaks becomes a literal block, where |
  // keeps the final break and |- records that there is none.
  const std::vector<Case> cases = {
      {"plain words", YamlStyle::automatic, "plain words"},
      {"The file's name, as the file system states it.", YamlStyle::automatic,
       "The file's name, as the file system states it."},
      {"a: b", YamlStyle::automatic, "'a: b'"},
      {"ends with:", YamlStyle::automatic, "'ends with:'"},
      {"x #y", YamlStyle::automatic, "'x #y'"},
      {" leading", YamlStyle::automatic, "' leading'"},
      {"trailing ", YamlStyle::automatic, "'trailing '"},
      {"# hash", YamlStyle::automatic, "'# hash'"},
      {"[x]", YamlStyle::automatic, "'[x]'"},
      {"- x", YamlStyle::automatic, "'- x'"},
      {"---x", YamlStyle::automatic, "'---x'"},
      {"@at", YamlStyle::automatic, "'@at'"},
      {"`tick", YamlStyle::automatic, "'`tick'"},
      {"'quoted'", YamlStyle::automatic, "'''quoted'''"},
      {"0123", YamlStyle::automatic, "'0123'"},
      {"+.inf", YamlStyle::automatic, "'+.inf'"},
      {"1e+16", YamlStyle::automatic, "'1e+16'"},
      {"true", YamlStyle::plain, "'true'"},  // plain never changes the type
      {"asked", YamlStyle::single_quoted, "'asked'"},
      {"asked", YamlStyle::double_quoted, "\"asked\""},
      {"tab\there", YamlStyle::automatic, "\"tab\\there\""},
      {"line one\nline two\n", YamlStyle::automatic, "|\n  line one\n  line two\n"},
      {"no final break\nsecond", YamlStyle::automatic, "|-\n  no final break\n  second\n"},
  };
  for (const Case& c : cases) {
    auto doc = YamlNode::mapping();
    doc->set("k", yaml_text(c.text, c.style));
    auto text = emit_yaml(*doc);
    ASSERT_TRUE(text) << text.error();
    std::string expected = "k: " + c.written;
    // The literal blocks already end in a line break; the one-line values still need theirs.
    if (expected.back() != '\n') expected += '\n';
    EXPECT_EQ(*text, expected) << c.text;
    auto back = parse_yaml_document(*text);
    ASSERT_TRUE(back) << *text;
    // This checks the type as well as the characters: an unquoted true would come back as a
    // boolean, not as a text.
    EXPECT_EQ((*back)->find("k")->as_text(), c.text) << *text;
  }
}

TEST(YamlEmitTest, TypedScalarsLongLinesAndBadBytes) {
  auto doc = YamlNode::mapping();
  doc->set("b", yaml_bool(false));
  doc->set("i", yaml_integer(-42));
  // A float needs a fraction or an exponent to stay a float when read, so 50 is written 50.0,
  // while 1e+16 already has its exponent.
  doc->set("f", yaml_float(50));
  doc->set("g", yaml_float(1e16));
  doc->set("h", yaml_float(-std::numeric_limits<double>::infinity()));
  doc->set("n", yaml_null());
  // The result has 200 * 5 + 3 = 1003 characters and must stay on one line, unfolded.
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "word ";
  long_text += "end";
  doc->set("long", yaml_text(long_text));
  // In UTF-8 the byte e9 starts a sequence that nothing here completes. The emitter still succeeds
  // and writes U+FFFD, the bytes ef bf bd, in its place.
  doc->set("bad", yaml_text("caf\xe9"));
  auto text = emit_yaml(*doc);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "b: false\ni: -42\nf: 50.0\ng: 1e+16\nh: -.inf\nn: null\nlong: " + long_text +
                       "\nbad: caf\xef\xbf\xbd\n");
  auto back = parse_yaml_document(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->find("b")->as_bool(), false);

  // A null read from nothing at all stays a null, also in flow context.
  auto read = parse_yaml_document("block:\nflow: {a: , b: [ ~ ]}\n");
  ASSERT_TRUE(read);
  auto nulls = emit_yaml(**read);
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(*nulls, "block: null\nflow: {a: null, b: [~]}\n");
  EXPECT_EQ((*back)->find("f")->as_double(), 50.0);
  EXPECT_EQ((*back)->find("g")->as_double(), 1e16);
}

TEST(YamlEmitTest, ARootScalarAndNestingBeyondTheCap) {
  auto scalar = emit_yaml(*yaml_text("alone"));
  ASSERT_TRUE(scalar);
  EXPECT_EQ(*scalar, "alone\n");

  // Wraps a scalar from the inside out, so nest(2) is [[x]]. The scalar is not counted as a level:
  // 256 sequences around it pass and 257 do not.
  auto nest = [](int levels) {
    YamlNodePtr node = yaml_text("x");
    for (int i = 0; i < levels; ++i) {
      auto outer = YamlNode::sequence(YamlStyle::flow);
      outer->push(node);
      node = outer;
    }
    return node;
  };
  EXPECT_TRUE(emit_yaml(*nest(256)));
  auto refused = emit_yaml(*nest(257));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nesting deeper than 256 levels");
}

TEST(YamlEmitTest, SharedNodesAreWrittenInFullOrKeptShared) {
  auto doc = parse_yaml_document("base: &b {range: float}\nlist: [*b, *b]\nname: &n x\nagain: *n\n");
  ASSERT_TRUE(doc) << doc.error();
  auto full = emit_yaml(**doc);
  ASSERT_TRUE(full) << full.error();
  // Flow collections as read stay flow.
  EXPECT_EQ(*full, "base: {range: float}\nlist: [{range: float}, {range: float}]\nname: x\nagain: x\n");
  // A node reached again is now written once with an anchor and then as aliases. The anchors are
  // numbered in order of appearance; the names b and n from the source are not kept.
  auto shared = emit_yaml(**doc, {.keep_sharing = true});
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(*shared, "base: &a1 {range: float}\nlist: [*a1, *a1]\nname: &a2 x\nagain: *a2\n");
  auto back = parse_yaml_document(*shared);
  ASSERT_TRUE(back);
  // Addresses are compared, since an equal copy would not show that sharing survived.
  EXPECT_EQ((*back)->find("list")->items()[1].get(), (*back)->find("base"));

  // A document near the alias cap stays small when its sharing is kept.
  std::string text = "l0: &l0 [" + std::string(100, 'x') + "]\n";
  // Each level names the one before 20 times, so l3 stands for 20 * 20 * 20 = 8000 copies of the
  // 100-character text. Written in full that is over 800000 characters, against a source of a few
  // hundred.
  for (int i = 1; i < 4; ++i) {
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 20; ++k) text += (k ? ", *l" : "*l") + std::to_string(i - 1);
    text += "]\n";
  }
  auto bomb = parse_yaml_document(text);
  ASSERT_TRUE(bomb) << bomb.error();
  auto kept = emit_yaml(**bomb, {.keep_sharing = true});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_LT(kept->size(), 2 * text.size());
}

}  // namespace
}  // namespace orv::studio
