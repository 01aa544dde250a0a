/*
 * Checks how edition text in TOML becomes an Edition value, and which message comes back when it
 * does not. The tests feed literal strings or the shipped standard file to load_edition and
 * compare fields, whole values or error texts. The built-in edition is held against a fresh parse
 * of the embedded text, and that text against the file in the source tree. The last tests cover
 * the JSON form of an edition and the exit of the program on a bad one.
 */
#include "studio/edition/edition.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace orv::studio {
namespace {

// Binary mode keeps line ends as they are, which the byte comparison with the embedded text relies
// on. A file that cannot be opened gives an empty string, so the caller's own checks then fail.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Just the keys without which loading fails. The text ends in a newline and opens no table, so a
// test can append further lines and they still count as top-level keys.
constexpr const char* required_keys =
    "id = \"acme\"\n"
    "name = \"Acme Studio\"\n"
    "channel = \"beta\"\n"
    "app_id = \"{00000000-0000-0000-0000-000000000001}\"\n"
    "publisher = \"Acme\"\n";

TEST(EditionTest, StandardFileHoldsTheStandardValues) {
  auto edition = load_edition(read_source_file("editions/standard.toml"));
  ASSERT_TRUE(edition) << edition.error();
  EXPECT_EQ(edition->id, "standard");
  EXPECT_EQ(edition->name, "Orvane Studio");
  EXPECT_EQ(edition->tagline, "Any file as a record, linked down to its bytes");
  EXPECT_EQ(edition->channel, "stable");
  // The whole value must match: braces around groups of 8, 4, 4, 4 and 12 hexadecimal digits,
  // capitals only.
  EXPECT_TRUE(std::regex_match(
      edition->app_id,
      std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << edition->app_id;
  EXPECT_FALSE(edition->publisher.empty());

  std::smatch update;
  // Group 1 captures the scheme and host, so the download base below is tied to the same host
  // without the test naming it. The match holds iterators into update_url, which therefore has to
  // stay unchanged while update is in use.
  ASSERT_TRUE(std::regex_match(edition->update_url, update,
                               std::regex(R"((https://[^/]+)/download/orvane-studio/latest\.json)")))
      << edition->update_url;
  EXPECT_EQ(edition->download_base, update[1].str() + "/download/orvane-studio");
  // Vectors compare element by element, so the order of the readers is checked along with their
  // names.
  EXPECT_EQ(edition->readers, (std::vector<std::string>{"file", "text", "activity", "image", "media",
                                                        "imprints", "pelk", "geocode"}));
  EXPECT_EQ(edition->starters,
            (std::vector<std::string>{"archive-catalogue", "capture-claim", "activity-summary"}));
}

// A parsed edition no longer tells the order of its keys, so the raw text is scanned line by line
// instead.
TEST(EditionTest, StandardFileKeepsItsKeyOrder) {
  std::istringstream text(read_source_file("editions/standard.toml"));
  std::vector<std::string> keys;
  std::string line;
  // Only lines that begin with a lower-case name and an equals sign count. Comments, blank lines
  // and indented or quoted list items on lines of their own are passed over.
  const std::regex key_line(R"(^([a-z_]+)\s*=.*)");
  for (std::smatch m; std::getline(text, line);) {
    if (std::regex_match(line, m, key_line)) keys.push_back(m[1]);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "tagline", "channel", "app_id", "publisher",
                                            "update_url", "download_base", "readers", "starters"}));
}

TEST(EditionTest, BuiltinEditionIsTheEmbeddedTextParsedOnce) {
  auto expected = load_edition(builtin_edition_text());
  ASSERT_TRUE(expected) << expected.error();
  // The vector gets its full size before any thread starts, and each thread writes only its own
  // element, so no lock is needed. The elements are read after all the joins.
  std::vector<const Edition*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &builtin_edition(); });
  }
  for (auto& t : threads) t.join();
  // Comparing addresses shows that the racing first calls all got one shared object, which equal
  // values alone would not prove.
  for (const Edition* e : seen) EXPECT_EQ(e, &builtin_edition());
  EXPECT_EQ(builtin_edition(), *expected);
}

TEST(EditionTest, EmbeddedTextIsTheChosenFileUnchanged) {
  // The default build embeds the standard edition.
  if (builtin_edition().id != "standard") GTEST_SKIP() << "another edition is built in";
  EXPECT_EQ(builtin_edition_text(), read_source_file("editions/standard.toml"));
}

TEST(EditionTest, OptionalKeysDefaultToEmpty) {
  auto edition = load_edition(required_keys);
  ASSERT_TRUE(edition) << edition.error();
  EXPECT_EQ(edition->update_url, "");
  EXPECT_EQ(edition->download_base, "");
  EXPECT_EQ(edition->tagline, "");
  EXPECT_TRUE(edition->readers.empty());
  EXPECT_TRUE(edition->starters.empty());

  // A list written as empty and a list left out must give equal editions, so a caller cannot tell
  // the two apart.
  auto with_empty_lists = load_edition(std::string(required_keys) + "readers = []\nstarters = []\n");
  ASSERT_TRUE(with_empty_lists) << with_empty_lists.error();
  EXPECT_EQ(*with_empty_lists, *edition);
}

TEST(EditionTest, KeysInAnyOrderWithCommentsAndBlankLines) {
  auto edition = load_edition(
      "# a comment\n\nreaders = [\"pelk\", \"file\"]  # trailing\n\n"
      "publisher = \"P\"\napp_id = \"not a guid\"\nchannel = \"c\"\nname = \"N\"\nid = \"e\"\n"
      "update_url = \"nowhere\"\n");
  ASSERT_TRUE(edition) << edition.error();
  EXPECT_EQ(edition->id, "e");
  EXPECT_EQ(edition->app_id, "not a guid");  // taken as it stands
  EXPECT_EQ(edition->update_url, "nowhere");
  EXPECT_EQ(edition->readers, (std::vector<std::string>{"pelk", "file"}));
}

TEST(EditionTest, ValuesKeepTheirBlanksAndCase) {
  // Blanks at the ends and doubled inside survive, and so do capitals, in plain strings and in
  // list items alike.
  auto edition = load_edition(
      "id = \"Acme\"\nname = \" Acme  Studio \"\nchannel = \"  Beta \"\n"
      "app_id = \"{x}\"\npublisher = \"ACME\"\nreaders = [\" File\"]\n");
  ASSERT_TRUE(edition) << edition.error();
  EXPECT_EQ(edition->id, "Acme");
  EXPECT_EQ(edition->name, " Acme  Studio ");
  EXPECT_EQ(edition->channel, "  Beta ");
  EXPECT_EQ(edition->readers, (std::vector<std::string>{" File"}));
}

TEST(EditionTest, UnknownKeyNamesTheFirstInTheText) {
  // "zeta" stands before "alpha" in the text though it sorts after it.
  auto edition = load_edition("zeta = 1\n" + std::string(required_keys) + "alpha = \"x\"\n");
  ASSERT_FALSE(edition);
  EXPECT_EQ(edition.error(),
            "unknown field `zeta`, expected one of `id`, `name`, `channel`, `app_id`, `publisher`, "
            "`update_url`, `download_base`, `readers`, `starters`, `tagline`");

  // A dotted key makes a table named by its first part, so the message names `extra` and not
  // `extra.part`.
  auto dotted = load_edition(std::string(required_keys) + "extra.part = \"x\"\n");
  ASSERT_FALSE(dotted);
  EXPECT_TRUE(dotted.error().starts_with("unknown field `extra`, expected one of `id`,"))
      << dotted.error();
}

TEST(EditionTest, UnknownKeyIsReportedBeforeAMissingOne) {
  // This text also lacks name, channel, app_id and publisher, yet the unknown key decides the
  // message.
  auto edition = load_edition("id = \"x\"\nreader = []\n");
  ASSERT_FALSE(edition);
  EXPECT_TRUE(edition.error().starts_with("unknown field `reader`")) << edition.error();
}

TEST(EditionTest, MissingRequiredKeyNamesTheFirstInDeclarationOrder) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The key order within each text differs from the order of the report. The second text lacks
  // both name and channel, and name is reported because it is declared first; the empty text lacks
  // everything and so reports id.
  const std::vector<Case> cases = {
      {"id = \"a\"\nname = \"b\"\nchannel = \"c\"\npublisher = \"e\"\n", "missing field `app_id`"},
      {"publisher = \"e\"\napp_id = \"d\"\nid = \"a\"\n", "missing field `name`"},
      {"", "missing field `id`"},
      {"name = \"b\"\nchannel = \"c\"\napp_id = \"d\"\nid = \"a\"\n", "missing field `publisher`"},
  };
  for (const auto& c : cases) {
    auto edition = load_edition(c.text);
    ASSERT_FALSE(edition) << c.text;
    EXPECT_EQ(edition.error(), c.error) << c.text;
  }
}

TEST(EditionTest, ValueOfTheWrongTypeFails) {
  // One fault per text: a number for a string, a boolean for a string, a string for a list, a
  // number inside a list, a table for a list, and an unquoted date for a string. Each is valid
  // TOML, so the failure comes from the type and not the syntax.
  const std::vector<std::string> bad = {
      "id = 5\nname = \"b\"\nchannel = \"c\"\napp_id = \"d\"\npublisher = \"e\"\n",
      std::string(required_keys) + "tagline = true\n",
      std::string(required_keys) + "readers = \"file\"\n",
      std::string(required_keys) + "starters = [\"a\", 2]\n",
      std::string(required_keys) + "[readers]\nfile = true\n",
      std::string(required_keys) + "update_url = 2024-01-01\n",
  };
  // Runs parallel to the texts above by index, so both lists must grow together.
  const std::vector<std::string> key = {"`id`", "`tagline`", "`readers`", "`starters`", "`readers`",
                                        "`update_url`"};
  for (size_t i = 0; i < bad.size(); ++i) {
    auto edition = load_edition(bad[i]);
    ASSERT_FALSE(edition) << bad[i];
    EXPECT_NE(edition.error().find(key[i]), std::string::npos) << edition.error();
    EXPECT_NE(edition.error().find("invalid type"), std::string::npos) << edition.error();
  }
}

TEST(EditionTest, TomlSyntaxErrorFailsWithTheReadersMessage) {
  // A string without its closing quote, a key defined twice, and a value without a key. Only the
  // presence of a message is checked, since its wording belongs to the TOML reader.
  for (const char* text : {"id = \"unterminated\n", "id = \"a\"\nid = \"b\"\n", "= 3\n"}) {
    auto edition = load_edition(text);
    ASSERT_FALSE(edition) << text;
    EXPECT_FALSE(edition.error().empty());
  }
}

TEST(EditionTest, JsonFormWritesAllTenMembers) {
  // Just one optional key is given, so the output also shows that the others are written as empty
  // strings or an empty list rather than left out. Members come out in alphabetical order.
  auto edition = load_edition(std::string(required_keys) + "readers = [\"file\"]\n");
  ASSERT_TRUE(edition) << edition.error();
  EXPECT_EQ(core::write_json(edition_to_json(*edition)),
            R"({"app_id":"{00000000-0000-0000-0000-000000000001}","channel":"beta","download_base":"",)"
            R"("id":"acme","name":"Acme Studio","publisher":"Acme","readers":["file"],"starters":[],)"
            R"("tagline":"","update_url":""})");
}

TEST(EditionDeathTest, BadEditionStopsTheProgramWithItsReason) {
  // The statement runs in a child process, so its exit does not end the test run. The last
  // argument is a pattern searched for in what the child wrote to standard error.
  EXPECT_EXIT(stop_on_bad_edition("missing field `app_id`"), ::testing::ExitedWithCode(101),
              "the edition baked into this build is valid TOML: missing field `app_id`");
}

}  // namespace
}  // namespace orv::studio
