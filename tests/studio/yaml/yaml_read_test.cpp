/*
 * Gives YAML text to the parser and checks the tree or the exact error message that comes back.
 * The tests cover how mappings treat repeated keys, how aliases share nodes, and the limits on
 * size, nesting and alias expansion that make hostile or broken input fail early. Trees are
 * inspected through find, pairs and items, which lead to nodes owned by the parsed document, so
 * the result has to stay alive while they are used. The file tests work in a scratch folder that
 * is removed when the test ends.
 */
#include "studio/yaml/yaml_read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_folder.hpp"
#include "studio/yaml/yaml_emit.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Gives the keys as they were written, not as they resolve, in the order the mapping holds them.
std::vector<std::string> keys_of(const YamlNode& mapping) {
  std::vector<std::string> keys;
  for (const auto& pair : mapping.pairs()) keys.push_back(pair.key->text());
  return keys;
}

TEST(YamlReadTest, MappingsKeepTheirOrderAndARepeatedKeyReplacesInPlace) {
  auto doc = parse_yaml_document("b: 1\na: 2\nc: 3\na: 4\n");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(keys_of(**doc), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ((*doc)->find("a")->as_integer(), 4);
  // Keys of other types are not text keys: "true" as a key is a boolean.
  auto typed = parse_yaml_document("true: x\n'true': y\n1: z\n");
  ASSERT_TRUE(typed);
  // The plain true and the quoted one are a boolean and a text, hence separate pairs. find looks
  // for text keys only, so it gets y for "true" and nothing for the integer 1.
  EXPECT_EQ((*typed)->pairs().size(), 3u);
  EXPECT_EQ((*typed)->find("true")->text(), "y");
  EXPECT_EQ((*typed)->find("1"), nullptr);
}

// Keys are compared by what they resolve to, so the spellings of one null,
// boolean or number are one key, the later value replacing in place; and what
// the writer makes of the mapping reads back as the same pairs.
TEST(YamlReadTest, KeysAreComparedByTheirResolvedValue) {
  struct Case {
    std::string text;
    size_t pairs;
    std::string first_key;   // as written
    std::string last_value;  // of the first pair
  };
  // The first spelling of a key stays and the last value wins: 0x10, 16, 0o20, +16 and 0b10000 are
  // all sixteen, leaving one pair with key 0x10 and value e. Integers too large for 64 bits still
  // match across leading zeros, as 18446744073709551616 shows. The sign of a zero makes no
  // difference, but that of an infinity does.
  const std::vector<Case> cases = {
      {"{?,null}", 1, "", ""},
      {"{null: a, null: b}", 1, "null", "b"},
      {"~: a\nnull: b\nNULL: c\n?\n: d\n", 1, "~", "d"},
      {"true: a\nTrue: b\nTRUE: c\nfalse: d\n", 2, "true", "c"},
      {"0x10: a\n16: b\n0o20: c\n+16: d\n0b10000: e\n", 1, "0x10", "e"},
      {"0: a\n-0: b\n", 1, "0", "b"},
      {"012: a\n12: b\n", 1, "012", "b"},
      {"1.5: a\n1.50: b\n15e-1: c\n", 1, "1.5", "c"},
      {"0.0: a\n-0.0: b\n", 1, "0.0", "b"},
      {".nan: a\n.NaN: b\n", 1, ".nan", "b"},
      {".inf: a\n+.INF: b\n-.inf: c\n", 2, ".inf", "b"},
      // Other types, or a quoted text, are other keys.
      {"1: a\n1.0: b\n'1': c\n'null': d\nnull: e\n", 5, "1", "a"},
      {"18446744073709551616: a\n018446744073709551616: b\n", 1, "18446744073709551616", "b"},
      {"0x10000000000000000: a\n0X1: b\n", 2, "0x10000000000000000", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parse_yaml_document(c.text);
    ASSERT_TRUE(doc) << doc.error();
    // A fatal check, because the next lines index the first pair.
    ASSERT_EQ((*doc)->pairs().size(), c.pairs);
    EXPECT_EQ((*doc)->pairs()[0].key->text(), c.first_key);
    EXPECT_EQ((*doc)->pairs()[0].value->text(), c.last_value);
    auto written = emit_yaml(**doc);
    ASSERT_TRUE(written) << written.error();
    auto again = parse_yaml_document(*written);
    ASSERT_TRUE(again) << *written;
    ASSERT_EQ((*again)->pairs().size(), c.pairs) << *written;
    for (size_t i = 0; i < c.pairs; ++i) {
      // Type and identity are compared instead of the spelling, since it is the meaning of each
      // key that must survive writing, in the same order.
      EXPECT_EQ((*again)->pairs()[i].key->type(), (*doc)->pairs()[i].key->type()) << *written;
      EXPECT_EQ((*again)->pairs()[i].key->key_identity(), (*doc)->pairs()[i].key->key_identity()) << *written;
    }
  }
}

TEST(YamlReadTest, AnAliasIsTheSharedNodeOfItsAnchor) {
  auto doc = parse_yaml_document("base: &b {range: float, required: true}\none: *b\ntwo: [*b, *b]\n");
  ASSERT_TRUE(doc) << doc.error();
  const YamlNode* base = (*doc)->find("base");
  // These are pointer comparisons: an alias gives the anchored node itself, not a copy of it.
  EXPECT_EQ((*doc)->find("one"), base);
  ASSERT_EQ((*doc)->find("two")->items().size(), 2u);
  EXPECT_EQ((*doc)->find("two")->items()[0].get(), base);
  EXPECT_EQ((*doc)->find("two")->items()[1].get(), base);
  EXPECT_EQ(base->find("range")->as_text(), "float");

  auto unknown = parse_yaml_document("a: *nowhere\n");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "the alias *nowhere names no anchor before it");
  // An anchor cannot hold itself: inside its own node it is not defined yet.
  EXPECT_FALSE(parse_yaml_document("a: &x [1, *x]\n"));
}

// A billion laughs: each level refers nine times to the one before.
std::string alias_bomb(int levels) {
  // The expanded size grows about ninefold a level: l0 has 1 + 9 = 10 nodes, l1 has 1 + 9 * 10 =
  // 91, l2 has 820 and l3 has 7381. By l6 one line stands for over five million nodes, while the
  // text grows by only one short line a level.
  std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i < levels; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 9; ++k) text += (k ? ", " : "") + prev;
    text += "]\n";
  }
  return text;
}

TEST(YamlReadTest, AnAliasBombIsRefusedQuickly) {
  EXPECT_TRUE(parse_yaml_document(alias_bomb(4)));  // about 7000 nodes: fine
  auto bomb = parse_yaml_document(alias_bomb(10));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), "aliases expand to more than 1000000 nodes");
  // The cap counts expansion, not the nodes of the text itself.
  std::string many = "[";
  for (int i = 0; i < 300000; ++i) many += "a,";
  many += "a]\n";
  EXPECT_TRUE(parse_yaml_document(many));
}

TEST(YamlReadTest, NestingIsCappedAtTwoHundredFiftySixLevels) {
  // nested(2) gives [[]], so the argument is exactly the number of open sequences at the deepest
  // point.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']') + "\n"; };
  EXPECT_TRUE(parse_yaml_document(nested(256)));
  auto deep = parse_yaml_document(nested(257));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting deeper than 256 levels");
  // Deep nesting far beyond the cap stops at the cap, without exhausting anything.
  EXPECT_FALSE(parse_yaml_document(nested(1'000'000)));

  // Aliases cannot stack levels beyond the cap either.
  std::string chain = "a0: &a0 " + std::string(200, '[') + std::string(200, ']') + "\n";
  // Neither line nests beyond 256 brackets by itself, but the alias puts 200 levels inside 60,
  // making 260. The depth of the anchored node therefore has to count where it is used.
  chain += "a1: &a1 " + std::string(60, '[') + "*a0" + std::string(60, ']') + "\n";
  auto stacked = parse_yaml_document(chain);
  ASSERT_FALSE(stacked);
  EXPECT_EQ(stacked.error(), "nesting deeper than 256 levels");
}

TEST(YamlReadTest, DocumentsAndErrors) {
  EXPECT_EQ(parse_yaml_document("").error(), "the text holds no YAML document");
  EXPECT_EQ(parse_yaml_document("# only a comment\n").error(), "the text holds no YAML document");
  EXPECT_EQ(parse_yaml_document("a: 1\n---\nb: 2\n").error(), "the text holds more than one YAML document");
  auto all = parse_yaml_documents("a: 1\n---\nb: 2\n");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  // A document marker alone does start a document, whose content is null, unlike the empty or
  // comment-only text above.
  auto bare = parse_yaml_document("---\n");
  ASSERT_TRUE(bare);
  EXPECT_TRUE((*bare)->is_null());

  auto syntax = parse_yaml_document("a: [1, 2\nb: 3\n");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().find("line "), std::string::npos) << syntax.error();
  EXPECT_FALSE(parse_yaml_document("a: 'open\n"));
  // In turn: a tab used as indentation, a second mapping value on the same line, and bytes that
  // are not UTF-8.
  EXPECT_FALSE(parse_yaml_document("\t- tab\n"));
  EXPECT_FALSE(parse_yaml_document("a: b: c\n"));
  EXPECT_FALSE(parse_yaml_document(std::string("a: \xff\xfe\n")));
}

TEST(YamlReadTest, TagsAreKeptButDoNotChangeTheMeaning) {
  auto doc = parse_yaml_document("a: !!str true\nb: !custom 12\nc: !!int '7'\n");
  ASSERT_TRUE(doc) << doc.error();
  // The plain true stays a boolean despite !!str, and the quoted '7' stays a text despite !!int:
  // quoting and spelling decide. The tag is only stored, with !! expanded to its full prefix.
  EXPECT_EQ((*doc)->find("a")->type(), YamlScalarType::boolean);
  EXPECT_EQ((*doc)->find("a")->tag(), "tag:yaml.org,2002:str");
  EXPECT_EQ((*doc)->find("b")->type(), YamlScalarType::integer);
  EXPECT_TRUE((*doc)->find("c")->is_text());
}

TEST(YamlReadTest, TextAndFilesAreBounded) {
  YamlLimits small;
  small.max_bytes = 10;
  EXPECT_EQ(parse_yaml_document("key: value longer\n", small).error(), "the text is larger than 10 bytes");
  EXPECT_TRUE(parse_yaml_document("a: 1\n", small));

  ScratchFolder folder("yaml_read");
  std::string big = folder.write("big.yaml", "a: " + std::string(kYamlMaxBytes, 'x') + "\n");
  EXPECT_EQ(read_yaml_file_text(big).error(), "larger than 4 MiB; the file is not read");
  // Exactly at the limit is still accepted. The content is one long comment, which is enough
  // because this function only reads the text and does not parse it.
  std::string exact = folder.write("exact.yaml", std::string(kYamlMaxBytes, '#'));
  EXPECT_TRUE(read_yaml_file_text(exact));
  // The offset counts from zero: "a: caf" fills bytes 0 to 5, so the broken byte is at 6.
  std::string bad = folder.write("bad.yaml", "a: caf\xe9\n");
  EXPECT_EQ(read_yaml_file_text(bad).error(), "not valid UTF-8 (at byte 6)");
  EXPECT_FALSE(read_yaml_file_text(folder.file("missing.yaml")));
  EXPECT_FALSE(read_yaml_file_text(folder.path()));  // a folder is not a file
}

}  // namespace
}  // namespace orv::studio
