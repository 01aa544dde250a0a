// The TriG writer on records built by hand: the exact lines of each node, the
// local names, literals and number forms, and both parsers on the result.
#include "studio/export/prov_trig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/export/rdf_tools.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Shared by the tests of literals, labels and time fragments, where a number that is not finite
// takes different spellings.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// As long as a SHA-256 digest in hex. Every record in these tests shares it, so two records in one
// document have the same graph name.
const std::string kDigest(64, 'a');
// The exact start of a document, even of one without records. The product node holds name, version
// and edition, so a change of these in the writer has to be made here and in the product IRI of
// the node test.
const std::string kHead =
    "@prefix prov: <http://www.w3.org/ns/prov#> .\n"
    "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n"
    "@prefix dct: <http://purl.org/dc/terms/> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix spdx: <http://spdx.org/rdf/terms#> .\n"
    "@prefix studio: <urn:x-orv-studio:> .\n"
    "@prefix slot: <urn:x-orv-studio:slot:> .\n"
    "\n"
    "<urn:x-orv-studio:product:standard:0.1.0> a prov:SoftwareAgent ; rdfs:label \"Orvane Studio 0.1.0 (standard)\" .\n"
    "\n";

// The values here are repeated as text in file_lines, so the two have to change together. There
// are no runs; tests add their own.
Record bare_record(std::string name = "a.txt") {
  Record record;
  record.sha256 = kDigest;
  record.file.path = "notes/" + name;
  record.file.name = name;
  record.file.size = 42;
  record.file.media_type = "text/plain";
  return record;
}

// Ends after the file node with the graph still open, so the caller appends the run lines, if
// there are some, and the closing brace. The name is put in without escaping, so it has to be one
// that needs none.
std::string file_lines(const std::string& name = "a.txt") {
  return "<urn:x-orv-studio:record:" + kDigest + "> {\n" + "  <urn:sha256:" + kDigest +
         "> a prov:Entity, dcat:Distribution ;\n" + "    dct:title \"" + name + "\" ;\n" +
         "    dcat:byteSize \"42\"^^xsd:nonNegativeInteger ;\n" + "    dcat:mediaType \"text/plain\" ;\n" +
         "    spdx:checksum [ spdx:algorithm spdx:checksumAlgorithm_sha256 ; spdx:checksumValue \"" + kDigest +
         "\" ] ;\n" + "    studio:path \"notes/" + name + "\" .\n";
}

SlotValue filled(std::string slot, Value value) {
  return filled_slot_value(slot, "demo", std::move(value), Basis::Derived, 1);
}

// The lines of the value entity between its head and its closing line.
std::string value_body(const SlotValue& value) {
  // Wraps the value in one run of one record, writes the whole document and cuts out the lines
  // that depend on the value's type, sources, measures and detail. With a single value in the
  // document, the first match of either border is the right one.
  Record record = bare_record();
  studio::Run run;
  run.reader = "demo";
  run.version = "1";
  run.values = {value};
  record.runs = {run};
  const std::string doc = write_prov_trig(std::vector<Record>{record});
  // Built from the value itself, so the cut also works for a value with another depth.
  const std::string depth_line = "    studio:depth \"" + std::to_string(value.depth) + "\"^^xsd:nonNegativeInteger ;\n";
  const size_t from = doc.find(depth_line);
  const size_t to = doc.find("    prov:wasAttributedTo ");
  // A missing border returns the document instead of a part of it, so the failed comparison in the
  // test shows what was written.
  if (from == std::string::npos || to == std::string::npos) return "<missing in:\n" + doc + ">";
  return doc.substr(from + depth_line.size(), to - from - depth_line.size());
}

// Without records the header stands alone. A record without runs closes its graph right after the
// file node.
TEST(ProvTrig, EmptyListAndBareRecord) {
  EXPECT_EQ(write_prov_trig({}), kHead);
  const std::vector<Record> one = {bare_record()};
  EXPECT_EQ(write_prov_trig(one), kHead + file_lines() + "}\n\n");
}

TEST(ProvTrig, RunReaderAndValueNodes) {
  Record record = bare_record();
  studio::Run run;
  run.reader = "imprints";
  run.version = "orv-imprints 0.1";
  run.status = RunStatus::Unavailable;
  // An empty message is still a message and gives an empty rdfs:comment line. The second run
  // leaves its message untouched and gets no such line, so the writer tells the two states apart.
  run.message = "";
  run.elapsed_ms = 17;
  SlotValue hum = filled("imprint.mains_hum", number_value(50, "Hz"));
  hum.basis = Basis::Stated;
  hum.depth = 2;
  // Two sources give one line: the byte range becomes the fragment #bytes=10-20, while its label
  // and the part source leave no trace in the expected text.
  hum.sources = {BytesSource{10, 20, "label not written"}, PartSource{3}};
  run.values = {hum, empty_slot_value("imprint.noise", "imprints", "the file is silent")};
  studio::Run geocode;
  geocode.reader = "geocode";
  geocode.version = "orv-geocode 0.1";
  // The inputs are the last part of the run IRI and are repeated in the value IRIs. The first run
  // has none, so its IRI ends in a colon and its values have two colons before their index.
  geocode.inputs = "0123456789abcdef";
  geocode.values = {empty_slot_value("geocode.verdict", "geocode", "no claim")};
  // An empty value without a reason keeps its state line and drops the reason line.
  geocode.values.front().reason.reset();
  record.runs = {run, geocode};

  const std::string run_iri = "<urn:x-orv-studio:run:" + kDigest + ":imprints:>";
  // The space in the version becomes an underscore in the IRI, while the label of the same node
  // keeps the space.
  const std::string reader_iri = "<urn:x-orv-studio:reader:imprints:orv-imprints_0.1>";
  const std::string product = "<urn:x-orv-studio:product:standard:0.1.0>";
  const std::string geo_run = "<urn:x-orv-studio:run:" + kDigest + ":geocode:0123456789abcdef>";
  const std::string geo_reader = "<urn:x-orv-studio:reader:geocode:orv-geocode_0.1>";
  // The comparison covers the whole document, so it also fixes the order: a run, its reader, then
  // its values, numbered from 0 again in the next run. Each node ends its last property with a
  // dot, the others with a semicolon.
  const std::string expected =
      kHead + file_lines() +
      "  " + run_iri + " a prov:Activity ;\n" +
      "    prov:used <urn:sha256:" + kDigest + "> ;\n" +
      "    prov:wasAssociatedWith " + reader_iri + " ;\n" +
      "    studio:status \"unavailable\" ;\n" +
      "    rdfs:comment \"\" ;\n" +
      "    studio:elapsedMilliseconds \"17\"^^xsd:nonNegativeInteger .\n" +
      "  " + reader_iri + " a prov:SoftwareAgent ; rdfs:label \"imprints orv-imprints 0.1\" ; prov:actedOnBehalfOf " +
      product + " .\n" +
      "  <urn:x-orv-studio:value:" + kDigest + ":imprints::0> a prov:Entity ;\n" +
      "    studio:slot slot:imprint.mains_hum ;\n" +
      "    prov:wasGeneratedBy " + run_iri + " ;\n" +
      "    studio:basis \"stated\" ;\n" +
      "    studio:depth \"2\"^^xsd:nonNegativeInteger ;\n" +
      "    prov:value \"50\"^^xsd:double ;\n" +
      "    rdfs:label \"50 Hz\" ;\n" +
      "    prov:wasDerivedFrom <urn:sha256:" + kDigest + "#bytes=10-20> ;\n" +
      "    prov:wasAttributedTo " + reader_iri + " .\n" +
      "  <urn:x-orv-studio:value:" + kDigest + ":imprints::1> a prov:Entity ;\n" +
      "    studio:slot slot:imprint.noise ;\n" +
      "    prov:wasGeneratedBy " + run_iri + " ;\n" +
      "    studio:basis \"derived\" ;\n" +
      "    studio:depth \"0\"^^xsd:nonNegativeInteger ;\n" +
      "    studio:state \"empty\" ;\n" +
      "    studio:reason \"the file is silent\" ;\n" +
      "    prov:wasAttributedTo " + reader_iri + " .\n" +
      "  " + geo_run + " a prov:Activity ;\n" +
      "    prov:used <urn:sha256:" + kDigest + "> ;\n" +
      "    prov:wasAssociatedWith " + geo_reader + " ;\n" +
      "    studio:status \"done\" ;\n" +
      "    studio:elapsedMilliseconds \"0\"^^xsd:nonNegativeInteger .\n" +
      "  " + geo_reader + " a prov:SoftwareAgent ; rdfs:label \"geocode orv-geocode 0.1\" ; prov:actedOnBehalfOf " +
      product + " .\n" +
      "  <urn:x-orv-studio:value:" + kDigest + ":geocode:0123456789abcdef:0> a prov:Entity ;\n" +
      "    studio:slot slot:geocode.verdict ;\n" +
      "    prov:wasGeneratedBy " + geo_run + " ;\n" +
      "    studio:basis \"derived\" ;\n" +
      "    studio:depth \"0\"^^xsd:nonNegativeInteger ;\n" +
      "    studio:state \"empty\" ;\n" +
      "    prov:wasAttributedTo " + geo_reader + " .\n" +
      "}\n\n";
  EXPECT_EQ(write_prov_trig(std::vector<Record>{record}), expected);
}

// Each case compares the full set of lines between the depth and the attribution, so an extra line
// fails as well as a missing one.
TEST(ProvTrig, ValueLinesByType) {
  struct Case {
    std::string what;
    SlotValue value;
    std::string body;
  };
  // The bounds show two spellings of one number: the upper bound is infinite and becomes "NaN" as
  // a double literal, yet stays "inf" in the label. The negative zero keeps its sign in both.
  SlotValue measured = filled("imprint.floor", Value(BandValue{-0.0, kInf, "dB"}));
  // The quotes in the name need escapes inside the measure's blank node. The basis of the measure
  // does not appear in the expected line.
  measured.measures = {Measure{"floor \"rms\"", 0.1, kNaN, "dB", Basis::Stated}};
  measured.detail = "line one\nline two";
  SlotValue sourced = filled("text.date", time_value(1794816000.5));
  // One source of each outcome: a time range becomes a #t= fragment with three decimals, a slot
  // becomes studio:fromSlot, an outside source becomes a link when it has an IRI and a plain
  // literal when it has none, and the part source writes nothing. The lines keep the order of the
  // list.
  sourced.sources = {TimeSource{1.5, 3}, TimeSource{0.0625, -0.0}, SlotSource{"claim.place"},
                     ExternalSource{"grid table", "urn:x-orv:dataset:grid"}, ExternalSource{"a person", std::nullopt},
                     PartSource{0}};
  // The writer has to go by the missing value and not by the mark, so the expected text is the
  // state "empty" with neither value nor label.
  SlotValue hollow = filled("x.y", text_value("gone"));
  hollow.value.reset();  // marked filled, but without a value
  // Numbers and times have a prov:value, bands and points have a pair of properties of their own,
  // and text, boxes and lists have the label alone. The label rounds by type: six decimals for a
  // point, five for a box. The longitude -1e21 is no real place; it shows that large numbers are
  // written without an exponent.
  const std::vector<Case> cases = {
      {"number", filled("n", number_value(0.1)), "    prov:value \"0.1\"^^xsd:double ;\n    rdfs:label \"0.1\" ;\n"},
      {"band, measure and detail", measured,
       "    studio:lower \"-0\"^^xsd:double ; studio:upper \"NaN\"^^xsd:double ;\n"
       "    rdfs:label \"[-0, inf] dB\" ;\n"
       "    studio:measure [ rdfs:label \"floor \\\"rms\\\"\" ; studio:lower \"0.1\"^^xsd:double ; studio:upper "
       "\"NaN\"^^xsd:double ; studio:unit \"dB\" ] ;\n"
       "    rdfs:comment \"line one\\nline two\" ;\n"},
      {"time and every source", sourced,
       "    prov:value \"2026-11-16T08:00:00.500Z\"^^xsd:dateTime ;\n"
       "    rdfs:label \"2026-11-16T08:00:00.500Z\" ;\n"
       "    prov:wasDerivedFrom <urn:sha256:" + kDigest + "#t=1.500,3.000> ;\n"
       "    prov:wasDerivedFrom <urn:sha256:" + kDigest + "#t=0.062,-0.000> ;\n"
       "    studio:fromSlot slot:claim.place ;\n"
       "    prov:wasDerivedFrom <urn:x-orv:dataset:grid> ;\n"
       "    studio:fromOutside \"a person\" ;\n"},
      {"point", filled("p", Value(PointValue{51.0535, -1e21})),
       "    studio:lat \"51.0535\"^^xsd:double ; studio:lon \"-1000000000000000000000\"^^xsd:double ;\n"
       "    rdfs:label \"51.053500, -1000000000000000000000.000000\" ;\n"},
      {"text", filled("t", text_value("tab\there")), "    rdfs:label \"tab\\there\" ;\n"},
      {"bbox", filled("b", Value(BboxValue{1, 2, 3, 4})),
       "    rdfs:label \"S 1.00000 W 2.00000 N 3.00000 E 4.00000\" ;\n"},
      {"list", filled("l", Value(ListValue{{"aac", "h264"}})), "    rdfs:label \"aac; h264\" ;\n"},
      {"filled without a value", hollow, "    studio:state \"empty\" ;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_body(c.value), c.body) << c.what;
}

TEST(ProvTrig, SlugsLiteralsAndNumberForms) {
  // Letters, digits and the four marks - _ . ~ stay, and another character becomes one underscore,
  // however many bytes it takes: the two bytes of the accented letter give one, as do the four of
  // the emoji. Bytes that are not valid UTF-8 count singly, so \xFF\xFE gives two.
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"", ""},
      {"file.sha256", "file.sha256"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"a b:c/d", "a_b_c_d"},
      {"caf\xC3\xA9", "caf_"},
      {"\xF0\x9F\x8E\xB5x", "_x"},
      {"bad\xFF\xFEz", "bad__z"},
  };
  for (const auto& [in, out] : slugs) EXPECT_EQ(slug_text(in), out) << in;

  const std::vector<std::pair<std::string, std::string>> literals = {
      {"", "\"\""},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {std::string("\x01\x1B", 2), "\"\\u0001\\u001B\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"\xC3\xA9\x7F", "\"\xC3\xA9\x7F\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : literals) EXPECT_EQ(quoted_literal(in), out) << in;

  // A TriG local name may not start with a dot or hyphen, end with a dot, or hold a bare tilde, so
  // those get a backslash. The same dot or hyphen in the middle needs none: ".a.b." becomes
  // \.a.b\. with one dot left alone. Characters outside the slug set are replaced, as the space
  // shows.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"x.", "slot:x\\."},
      {"-a", "slot:\\-a"},
      {"", "slot:"},
      {".", "slot:\\."},
      {".a.b.", "slot:\\.a.b\\."},
      {"a~b", "slot:a\\~b"},
      {"a-b", "slot:a-b"},
      {"claim.radius_m", "slot:claim.radius_m"},
      {"a b", "slot:a_b"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(slot_name(in), out) << in;

  // The form has no exponent for large or small numbers: 1e21 is a 1 with 21 zeros and 1.5e-7 is
  // 0.00000015. The sign of a negative zero is kept.
  const std::vector<std::pair<double, std::string>> doubles = {
      {50, "50"}, {0.1, "0.1"}, {1e21, "1" + std::string(21, '0')}, {-0.0, "-0"}, {1.5e-7, "0.00000015"}, {2.5, "2.5"},
  };
  for (const auto& [in, out] : doubles) EXPECT_EQ(trig_double_text(in), out) << in;

  // Three decimals in each finite case. 0.0625 lies exactly halfway and goes to the even digit,
  // 0.062. A small negative number such as -0.0001 rounds to zero and keeps its sign. Infinities
  // are spelled out here, unlike in a double literal.
  const std::vector<std::pair<double, std::string>> seconds = {
      {1.5, "1.500"}, {12, "12.000"}, {0.0625, "0.062"}, {-0.0, "-0.000"}, {-0.0001, "-0.000"},
      {2.0005, "2.001"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},
  };
  for (const auto& [in, out] : seconds) EXPECT_EQ(trig_seconds_text(in), out) << in;
}

// The literal is the same for the three inputs, so the label is what tells an infinity and its
// sign from a value that is not a number.
TEST(ProvTrig, NonFiniteDoublesAreAllTheNaNLiteral) {
  const std::vector<std::pair<double, std::string>> cases = {{kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}};
  for (const auto& [x, label] : cases)
    EXPECT_EQ(value_body(filled("n", number_value(x))),
              "    prov:value \"NaN\"^^xsd:double ;\n    rdfs:label \"" + label + "\" ;\n");
}

// Two files with equal bytes share a digest and so a graph name. TriG allows a graph to be opened
// more than once and joins the blocks, so the writer need not merge the records.
TEST(ProvTrig, SameDigestTwiceGivesTwoBlocksOfOneGraph) {
  studio::Run user;
  user.reader = "user";
  user.version = "1";
  SlotValue place = filled_slot_value("claim.place", "user", Value(PointValue{1, 2}), Basis::Supplied, 0);
  // An outside source with an IRI of its own, colons included, has to arrive in the document
  // unchanged.
  place.sources = {ExternalSource{"supplied", "urn:x-orv-studio:supplied:" + kDigest + ":1794816000000"}};
  user.values = {place};
  Record a = bare_record("a.txt");
  Record b = bare_record("b.txt");
  a.runs = b.runs = {user};
  const std::string doc = write_prov_trig(std::vector<Record>{a, b});
  const std::string graph = "<urn:x-orv-studio:record:" + kDigest + "> {\n";
  const size_t first = doc.find(graph);
  ASSERT_NE(first, std::string::npos);
  // The search starts one character after the first match, so it finds a second block or nothing.
  EXPECT_NE(doc.find(graph, first + 1), std::string::npos);
  EXPECT_NE(doc.find("<urn:x-orv-studio:reader:user:1> a prov:SoftwareAgent ; rdfs:label \"user 1\""),
            std::string::npos);
  EXPECT_NE(doc.find("    prov:wasDerivedFrom <urn:x-orv-studio:supplied:" + kDigest + ":1794816000000> ;\n"),
            std::string::npos);
  EXPECT_TRUE(doc.ends_with("}\n\n"));
}

// An IRI between angle brackets may not hold spaces, angle brackets, quotes or backslashes; left
// in, they would end the IRI early or break the syntax. Each becomes its percent form, for example
// the space %20 and the backslash %5C, while the colons stay.
TEST(ProvTrig, AnIriThatTrigCannotHoldIsPercentEncoded) {
  SlotValue v = filled("n", number_value(1));
  v.sources = {ExternalSource{"odd", "urn:x:a b<c>\"d\\e"}};
  EXPECT_NE(value_body(v).find("    prov:wasDerivedFrom <urn:x:a%20b%3Cc%3E%22d%5Ce> ;\n"), std::string::npos);
}

// The edge cases as both parsers read them: the escaped local names stand for
// the slot IRIs unescaped, NaN is a double literal.
TEST(ProvTrig, EdgeCasesParseWithSerdAndRaptor) {
  ORV_REQUIRE_RDF_TOOLS();
  // The name holds a tab, a quote, a backslash, a control character, a two-byte letter and 0x7F,
  // and it goes into both the title and the path literal.
  Record record = bare_record("tab\tquote\"back\\slash\x01 caf\xC3\xA9\x7F.txt");
  studio::Run run;
  run.reader = "weird reader";
  // The colon matters as well as the space: it separates the parts of a reader IRI, so inside a
  // version it is replaced and "v 1:2" becomes v_1_2.
  run.version = "v 1:2";
  run.message = "a \"message\"\nwith lines";
  for (const char* slot : {"x.", "-a", "", ".", "a~b", "file.sha256"}) {
    SlotValue v = filled(slot, number_value(kNaN));
    // The slot name is also used as a source, so its escaped form is parsed in a second statement.
    // The time range puts NaN and inf into a fragment, and the last source has a space to encode.
    v.sources = {SlotSource{slot}, TimeSource{kNaN, kInf}, BytesSource{0, 42, std::nullopt},
                 ExternalSource{"x", "urn:x:a b"}};
    // 1e300 has no exponent in the output, so the parsers get a literal of 301 digits.
    v.measures = {Measure{"m", -kInf, 1e300, "1", Basis::Derived}};
    run.values.push_back(v);
  }
  // A time that has no calendar date. The test asks no more of it than that the document still
  // parses.
  run.values.push_back(filled("t", time_value(kNaN)));
  record.runs = {run};
  ScratchFolder scratch("prov_trig_edges");
  const std::string path = scratch.file("edges.trig");
  // The second record has the same digest, so the parsers also read a graph that is opened twice.
  testing::write_text_file(path, write_prov_trig(std::vector<Record>{record, bare_record()}));
  EXPECT_TRIG_PARSES(path);

  const std::string quads = testing::serdi_nquads(path).output;
  // N-Quads writes IRIs in full, so each slot has to come back without the backslashes of its
  // local name. The empty slot gives the bare prefix IRI, which ends in a colon.
  for (const char* iri : {"<urn:x-orv-studio:slot:x.>", "<urn:x-orv-studio:slot:-a>", "<urn:x-orv-studio:slot:>",
                          "<urn:x-orv-studio:slot:.>", "<urn:x-orv-studio:slot:a~b>",
                          "<urn:x-orv-studio:slot:file.sha256>"})
    EXPECT_NE(quads.find(std::string("<urn:x-orv-studio:slot> ") + iri), std::string::npos) << iri;
  EXPECT_NE(quads.find("\"NaN\"^^<http://www.w3.org/2001/XMLSchema#double>"), std::string::npos);
  EXPECT_NE(quads.find("<urn:x-orv-studio:reader:weird_reader:v_1_2>"), std::string::npos);
}

}  // namespace
}  // namespace orv::studio
