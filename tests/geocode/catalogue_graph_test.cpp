/*
 * Checks that Turtle catalogue texts become a graph of subjects with their statements, and that
 * the lookups on that graph behave. Fixture files are compared with stored triples by bringing
 * both sides into one text form and renaming blank nodes by their surroundings, since labels are
 * arbitrary. The other tests use small inline texts for order and repeats, error positions,
 * nesting limits, base and relative references, and blank labels. A build gives either a graph or
 * an error text, so each test checks which one it got before reading it.
 */
#include "geocode/catalogue_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace orv::geocode {
namespace {

constexpr std::string_view kBase = "file:///ws/catalogues/";
// The source directory comes from the build as a macro, so the fixtures are found whatever the
// working directory is.
const std::filesystem::path kData = std::filesystem::path(ORV_SOURCE_DIR) / "tests/geocode/data/catalogues";

// Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as empty
// text, which then shows up as a failed comparison.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Triple = std::array<std::string, 3>;

// Writes a literal in quotes with its special characters escaped, so a"b becomes "a\"b". Tabs and
// line breaks must be escaped because the golden files use them to separate fields and triples.
std::string literal_form(std::string_view lexical) {
  std::string out = "\"";
  for (char c : lexical) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Brackets mark an IRI, so it cannot be mistaken for a literal with the same characters; blank
// nodes keep their _: label.
std::string node_form(std::string_view key) {
  return key.starts_with("_:") ? std::string(key) : "<" + std::string(key) + ">";
}

// The graph's statements as a set (the oracle's graph merges repeats).
std::set<Triple> triples_of(const CatalogueGraph& graph) {
  std::set<Triple> out;
  for (const auto& [subject, statements] : graph.subjects) {
    for (const auto& s : statements) {
      // Only the text of a literal enters the comparison; datatype and language tag are not part
      // of it.
      out.insert({node_form(subject), "<" + s.predicate + ">",
                  s.object_kind == ObjectKind::literal ? literal_form(s.object) : node_form(s.object)});
    }
  }
  return out;
}

std::set<Triple> golden_triples(const std::filesystem::path& path) {
  std::set<Triple> out;
  std::istringstream in(read_text(path));
  std::string line;
  while (std::getline(in, line)) {
    // The object is everything after the second tab. It must already be in the form that
    // literal_form and node_form produce, because nothing is unescaped here.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    out.insert({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return out;
}

// Blank nodes renamed by what surrounds them (a few rounds of colour refinement),
// so that two graphs that differ only in their labels compare equal.
std::vector<std::string> canonical(const std::set<Triple>& triples) {
  auto blank = [](const std::string& t) { return t.starts_with("_:"); };
  // Blank nodes all start with the same colour and are told apart only by the rounds below.
  std::map<std::string, std::string> colour;
  for (const auto& t : triples) {
    for (const auto& x : {t[0], t[2]}) {
      if (blank(x)) colour[x] = "_:b";
    }
  }
  // Reads `colour` by reference, so it shows the colours of the current round.
  auto shown = [&](const std::string& x) { return blank(x) ? colour[x] : x; };
  // Each round carries differences one statement further. Nodes that differ only through something
  // beyond the reach of eight rounds keep the same colour.
  for (int round = 0; round < 8; ++round) {
    std::map<std::string, std::vector<std::string>> around;
    for (const auto& t : triples) {
      // The s and o marks keep a link out of the node apart from a link into it with the same
      // predicate.
      if (blank(t[0])) around[t[0]].push_back("s " + t[1] + " " + shown(t[2]));
      if (blank(t[2])) around[t[2]].push_back("o " + t[1] + " " + shown(t[0]));
    }
    std::map<std::string, std::string> next;
    for (auto& [node, parts] : around) {
      // The triples come in label order, which differs between equal graphs, so the parts are
      // sorted before they are joined.
      std::sort(parts.begin(), parts.end());
      std::string joined;
      for (const auto& p : parts) joined += p + "|";
      // Including the old colour keeps nodes apart once they have been separated. std::hash values
      // may change between runs, so they must not be stored; here both sides are hashed in the
      // same process.
      next[node] = "_:c" + std::to_string(std::hash<std::string>{}(colour[node] + joined));
    }
    // Replaced only after the whole round, so no node sees a neighbour's new colour too early.
    colour = next;
  }
  std::vector<std::string> out;
  // A list and not a set: two statements that look the same after renaming must still count twice.
  for (const auto& t : triples) out.push_back(shown(t[0]) + " " + t[1] + " " + shown(t[2]));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CatalogueGraph, EqualsTheOracleOnEveryFixture) {
  int fixtures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kData)) {
    if (entry.path().extension() != ".ttl") continue;
    ++fixtures;
    auto graph = build_catalogue_graph(read_text(entry.path()), kBase);
    ASSERT_TRUE(graph) << entry.path() << ": " << graph.error();
    // The expected triples lie beside the fixture under the same name with the extension .golden.
    auto golden = golden_triples(std::filesystem::path(entry.path()).replace_extension(".golden"));
    EXPECT_EQ(canonical(triples_of(*graph)), canonical(golden)) << entry.path();
  }
  // Without this the test would pass on a directory that holds no fixtures.
  EXPECT_GE(fixtures, 3);
}

TEST(CatalogueGraph, LookupsKeepKindsAndOrder) {
  auto graph = build_catalogue_graph(R"(
    @prefix ex: <http://ex/> .
    @prefix dcat: <http://www.w3.org/ns/dcat#> .
    <urn:b> a dcat:Dataset, dcat:Dataset ; ex:p "one"^^<http://www.w3.org/2001/XMLSchema#date>, "two"@de, <urn:n>, "one"^^<http://www.w3.org/2001/XMLSchema#date> .
    <urn:a> a dcat:Dataset ; ex:q _:x .
    _:x a dcat:Dataset ; ex:r "inner" .
    <urn:c> a "http://www.w3.org/ns/dcat#Dataset" .
  )", kBase);
  ASSERT_TRUE(graph) << graph.error();
  // The subjects come sorted by key, not in text order, and urn:b appears once although its type
  // is stated twice. urn:c is missing because its type is a string and not an IRI.
  EXPECT_EQ(dataset_subjects(*graph), (std::vector<std::string>{"_:x", "urn:a", "urn:b"}));
  // Objects keep their text order and repeats: "one" is written twice and returned twice, while
  // the node urn:n between them is skipped.
  EXPECT_EQ(graph_literal_objects(*graph, "urn:b", "http://ex/p"), (std::vector<std::string>{"one", "two", "one"}));
  EXPECT_EQ(graph_node_objects(*graph, "urn:b", "http://ex/p"), (std::vector<std::string_view>{"urn:n"}));
  EXPECT_EQ(graph_first_literal(*graph, "urn:b", "http://ex/p").value_or(""), "one");
  // The object is a blank node, so there is no literal to return, although the predicate is
  // present.
  EXPECT_FALSE(graph_first_literal(*graph, "urn:a", "http://ex/q"));
  auto blank = graph_node_objects(*graph, "urn:a", "http://ex/q");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(graph_first_literal(*graph, blank[0], "http://ex/r").value_or(""), "inner");
  EXPECT_TRUE(graph_node_objects(*graph, "urn:none", "http://ex/p").empty());
}

TEST(CatalogueGraph, EmptyAndDeclarationOnlyTexts) {
  for (std::string_view text : {"", "  \n# a comment\n", "@prefix ex: <http://ex/> .\nBASE <http://b/>\n"}) {
    auto graph = build_catalogue_graph(text, kBase);
    ASSERT_TRUE(graph) << graph.error();
    EXPECT_TRUE(graph->subjects.empty());
    EXPECT_TRUE(dataset_subjects(*graph).empty());
  }
}

TEST(CatalogueGraph, FailuresArePositionedAndKeepNothing) {
  using namespace std::literals;
  struct Case {
    std::string_view text;
    // Only the start of the message is compared, up to the position. Columns count from 1 and the
    // end is exclusive: zz:p in the first case fills columns 9 to 12 and is reported as 9 to 13.
    // The case with an embedded zero byte needs the sv suffix, since a plain string would end at
    // that byte.
    const char* starts;
  } cases[] = {
      // An undefined prefix after good statements.
      {"<urn:a> <urn:p> \"x\" .\n<urn:a> zz:p \"y\" .\n", "Parser error at line 2 between columns 9 and 13: "},
      {"@prefix ex: <http://ex/> .\nex:a ex:b\n  [ ex:c ex:d, zz:e ] .\n", "Parser error at line 3 between columns 16 and 20: "},
      // Cut off inside a statement.
      {"<urn:a> <urn:p> \"x\" .\n<urn:a> <urn:p> \"unfinished", "Parser error at line 2 column "},
      {"<urn:a> <urn:p> \"x\" .\n<urn:a> <urn:p> ", "Parser error at line 2 column "},
      {"<urn:a> <urn:p> \"x\"", "Parser error at line 1 column "},
      {"<urn:a> <urn:p> <urn:o> .\n\n<urn:a> <urn:p> <bad iri> .", "Parser error at line 3 column "},
      {"<urn:a> <urn:p> \"x\" .\n<urn:a> <urn:p> \"a\0b\" ."sv, "Parser error at line 2 column 19: "},
  };
  for (const auto& c : cases) {
    auto graph = build_catalogue_graph(c.text, kBase);
    // Good statements before the error are not handed back; the result is the error alone.
    ASSERT_FALSE(graph) << c.text;
    EXPECT_TRUE(graph.error().starts_with(c.starts)) << c.text << " -> " << graph.error();
  }
}

TEST(CatalogueGraph, DeepNestingIsRefusedBeforeTheLibraryDescends) {
  // Builds one statement whose object is nested `depth` times. A [ needs a predicate after it,
  // while a ( opens a list and takes its item directly.
  auto nested = [](int depth, char open, char close) {
    std::string text = "<urn:s> <urn:p> ";
    for (int i = 0; i < depth; ++i) text += std::string(1, open) + (open == '[' ? " <urn:p> " : " ");
    text += "\"x\"";
    for (int i = 0; i < depth; ++i) text += std::string(" ") + close;
    return text + " .";
  };
  auto fine = build_catalogue_graph(nested(200, '[', ']'), kBase);
  ASSERT_TRUE(fine) << fine.error();
  // Each of the 200 brackets makes a blank node with one statement, and urn:s is one more subject.
  EXPECT_EQ(fine->subjects.size(), 201u);
  for (char open : {'[', '('}) {
    // A parser that calls itself for each bracket could run out of stack at this depth, so the
    // text has to be refused with an ordinary error.
    auto deep = build_catalogue_graph(nested(100000, open, open == '[' ? ']' : ')'), kBase);
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().starts_with("Parser error at line 1 column ")) << deep.error();
  }
  // Brackets inside strings, IRIs and comments do not count.
  std::string quoted = "# " + std::string(1000, '[') + "\n<urn:s> <urn:p> \"" + std::string(1000, '(') +
                       "\", '''" + std::string(1000, '[') + "''' .";
  auto q = build_catalogue_graph(quoted, kBase);
  EXPECT_TRUE(q) << q.error();
}

TEST(CatalogueGraph, BadBaseFailsBeforeParsing) {
  // The text is broken too, but the base is what is reported.
  auto graph = build_catalogue_graph("<urn:a> <urn:p> zz:q .", "file:///my ws/");
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error(), "Invalid IRI code point ' '");
  // Even an empty text needs an absolute base, because the base is checked before the text is
  // read.
  EXPECT_FALSE(build_catalogue_graph("", "relative/base/"));
}

TEST(CatalogueGraph, RelativeReferencesResolveWithDotSegmentsRemoved) {
  auto graph = build_catalogue_graph("@base <http://a/b/c/d;p?q> .\n"
                                     "<s> <p> <g/../h>, <./g/.>, <../../../g>, <g;x=1/../y>, <http://x/a/./b/../c> .",
                                     kBase);
  ASSERT_TRUE(graph) << graph.error();
  EXPECT_EQ(graph_node_objects(*graph, "http://a/b/c/s", "http://a/b/c/p"),
            (std::vector<std::string_view>{"http://a/b/c/h", "http://a/b/c/g/", "http://a/g", "http://a/b/c/y",
                                           "http://x/a/c"}));
}

TEST(CatalogueGraph, BlankLabelsJoinWithinOneText) {
  // Two catalogue texts joined as one: the same label names one node.
  auto graph = build_catalogue_graph("_:n <urn:p> \"first\" .\n_:n <urn:p> \"second\" .\n", kBase);
  ASSERT_TRUE(graph) << graph.error();
  ASSERT_EQ(graph->subjects.size(), 1u);
  // Both statements are kept under the one subject, so the second does not replace the first.
  EXPECT_EQ(graph->subjects.begin()->second.size(), 2u);
}

TEST(CatalogueGraph, LowerAndUpperBLabelsTogetherAreAKnownLimit) {
  // The Turtle library renames document labels b<digit> to B<digit> so they never meet the
  // ones it makes; a text holding both spellings is therefore refused. Kept as a limit.
  auto alone = build_catalogue_graph("_:b1 <urn:p> \"x\" .", kBase);
  ASSERT_TRUE(alone) << alone.error();
  ASSERT_EQ(alone->subjects.size(), 1u);
  EXPECT_EQ(alone->subjects.begin()->first, "_:B1");
  auto both = build_catalogue_graph("_:b1 <urn:p> _:B1 .", kBase);
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().starts_with("Parser error at line 1 column ")) << both.error();
}

}  // namespace
}  // namespace orv::geocode

namespace orv::geocode {
namespace {

TEST(CatalogueGraph, MergedTextsShareBlankLabelsButNotPrefixesOrBases) {
  std::string_view first = "@prefix ex: <http://ex/> .\n@base <http://elsewhere/> .\n_:n ex:p <a> .\n";
  // The text begins with a UTF-8 byte-order mark, which has to be removed at the start of each
  // text and not only the first.
  std::string_view second = "\xEF\xBB\xBF_:n <http://ex/p> <b> .\n";
  std::string_view texts[] = {first, second};
  auto graph = build_merged_catalogue_graph(texts, "file:///ws/");
  ASSERT_TRUE(graph) << graph.error();
  ASSERT_EQ(graph->subjects.size(), 1u);
  // The key is taken from the graph because a label may be respelled there, as _:b1 is in the test
  // above.
  const auto& [key, statements] = *graph->subjects.begin();
  // The first text resolves <a> against its own @base. The second resolves <b> against the base
  // passed in, so the earlier @base did not carry over.
  EXPECT_EQ(graph_node_objects(*graph, key, "http://ex/p"),
            (std::vector<std::string_view>{"http://elsewhere/a", "file:///ws/b"}));
  EXPECT_EQ(statements.size(), 2u);

  // A prefix of the first text is unknown in the second.
  std::string_view leaky[] = {first, "ex:s ex:p ex:o .\n"};
  auto failed = build_merged_catalogue_graph(leaky, "file:///ws/");
  ASSERT_FALSE(failed);
  // The position counts from the start of the second text, not of the two joined: ex:s stands in
  // columns 1 to 4 of its first line.
  EXPECT_EQ(failed.error(), "Parser error at line 1 between columns 1 and 5: undefined namespace prefix in 'ex:s'");
  // One text with a byte-order mark reads too.
  EXPECT_TRUE(build_catalogue_graph(second, "file:///ws/"));
}

}  // namespace
}  // namespace orv::geocode
