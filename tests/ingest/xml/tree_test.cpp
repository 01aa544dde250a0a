/*
 * Checks how tokenizer events become a tree of XmlNode under a #document node: how text is joined,
 * which references are replaced, how attributes are read and which errors stop a parse. It also
 * covers the lookup functions that walk a finished tree, and trees deep enough to overflow the
 * call stack if they were handled recursively. Nearly all the tests go through parse_ok or
 * parse_error, which turn the parse result into a node or a string.
 */
#include "ingest/xml/tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/xml/attributes.hpp"

using namespace orv::ingest;

namespace {

// A failed parse is recorded as a non-fatal failure and yields an empty node, since a fatal
// assertion cannot be used in a function that returns a value.
XmlNode parse_ok(std::string_view doc) {
  auto r = parse_xml_document(doc);
  EXPECT_TRUE(r) << r.error();
  return r ? std::move(*r) : XmlNode{};
}

// A success gives a marker text, so a document that parses by mistake fails the comparison with
// the expected error.
std::string parse_error(std::string_view doc) {
  auto r = parse_xml_document(doc);
  return r ? std::string("(parsed)") : r.error();
}

// Writes each node as its name, or as name=text when it has text, so that one list comparison
// checks order, name and content.
std::vector<std::string> names(const std::vector<const XmlNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->name + (n->text.empty() ? "" : "=" + n->text));
  return out;
}

}  // namespace

TEST(XmlTree, TextRunsAreJoinedThenTrimmed) {
  XmlNode root = parse_ok("<a> x <b/> y </a>");
  ASSERT_EQ(root.children.size(), 1u);
  const XmlNode& a = root.children[0];
  // The runs " x " and " y " are joined first, giving two blanks in the middle, and only the outer
  // blanks are trimmed.
  EXPECT_EQ(a.text, "x  y");
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].name, "b");
  EXPECT_EQ(a.children[0].text, "");
  // Line ends inside text are normalised; white space inside is kept.
  EXPECT_EQ(parse_ok("<a>\r\n 1\r\n2\r3 \u00A0</a>").children[0].text, "1\n2\n3");
}

TEST(XmlTree, CdataIsTakenAsWritten) {
  // The blanks inside the section are still trimmed, because trimming works on the joined text of
  // the element.
  EXPECT_EQ(parse_ok("<a><![CDATA[ <b> ]]></a>").children[0].text, "<b>");
  // Neither the reference nor the CR LF is changed inside CDATA, unlike in ordinary text.
  EXPECT_EQ(parse_ok("<a>x<![CDATA[&amp;\r\n]]>y</a>").children[0].text, "x&amp;\r\ny");
}

TEST(XmlTree, ReferencesInText) {
  EXPECT_EQ(parse_ok("<a>&lt;x&gt; &#65;&#x42;</a>").children[0].text, "<x> AB");
  EXPECT_EQ(parse_ok("<a>&amp;&apos;&quot;&#x1F600;</a>").children[0].text, "&'\"\U0001F600");
  EXPECT_EQ(parse_ok("<a>x&#32;</a>").children[0].text, "x");  // trimmed like any blank
  EXPECT_EQ(parse_error("<a>&copy;</a>"), "undefined entity &copy;");
  // Entity names are case-sensitive, so &LT; is not the predefined &lt;.
  EXPECT_EQ(parse_error("<a>&LT;</a>"), "undefined entity &LT;");
  EXPECT_EQ(parse_error("<a>&#0;</a>"), "the character reference &#0; names no character");
  EXPECT_EQ(parse_error("<a>&#X41;</a>"), "the character reference &#X41; names no character");
}

TEST(XmlTree, LongRunsOfReferences) {
  // Text that is mostly references must be read in one pass, not searched to
  // the next tag after every reference.
  std::string doc = "<a>";
  for (int i = 0; i < 400'000; ++i) doc += "&amp;x";
  doc += "</a>";
  XmlNode root = parse_ok(doc);
  ASSERT_EQ(root.children.size(), 1u);
  // Each repetition gives two characters, '&' and 'x', so 400,000 of them give 800,000.
  EXPECT_EQ(root.children[0].text.size(), 800'000u);
  EXPECT_EQ(root.children[0].text.substr(0, 4), "&x&x");
}

TEST(XmlTree, EntitiesDeclaredInTheDoctypeAreNotHonoured) {
  EXPECT_EQ(parse_error("<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>"), "undefined entity &e;");
  // A billion-laughs declaration costs nothing: it is never expanded.
  std::string lol = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
  // Each level refers ten times to the one below, so expanding l9 would give 10^9 copies of "lol",
  // about 3 GB.
  for (int i = 1; i < 10; ++i) {
    lol += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) lol += "&l" + std::to_string(i - 1) + ";";
    lol += "\">";
  }
  lol += "]><a>&l9;</a>";
  EXPECT_EQ(parse_error(lol), "undefined entity &l9;");
  // A DOCTYPE that names an external DTD is passed over, and the element after it is read as
  // usual.
  XmlNode doc = parse_ok("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a>ok</a>");
  EXPECT_EQ(doc.children[0].text, "ok");
}

TEST(XmlTree, NamesAreLocal) {
  XmlNode root = parse_ok(
      "<gpxtpx:TrackPointExtension xmlns:gpxtpx=\"u\" xsi:schemaLocation=\"s\"><gpxtpx:hr>140</gpxtpx:hr>"
      "<a:b:c/></gpxtpx:TrackPointExtension>");
  const XmlNode& ext = root.children[0];
  EXPECT_EQ(ext.name, "TrackPointExtension");
  ASSERT_EQ(ext.attributes.size(), 2u);
  // A namespace declaration is kept as an ordinary attribute; cutting the prefix "xmlns:" leaves
  // the declared prefix as its name.
  EXPECT_EQ(ext.attributes[0], (std::pair<std::string, std::string>{"gpxtpx", "u"}));
  EXPECT_EQ(ext.attributes[1], (std::pair<std::string, std::string>{"schemaLocation", "s"}));
  ASSERT_EQ(ext.children.size(), 2u);
  EXPECT_EQ(ext.children[0].name, "hr");
  EXPECT_EQ(ext.children[0].text, "140");
  EXPECT_EQ(ext.children[1].name, "b:c");
}

TEST(XmlTree, AttributeValuesNormalisedAndUnescaped) {
  struct Case {
    const char* raw;
    const char* want;
  };
  // White space written literally becomes a blank, with CR LF counting as one, while a line feed
  // written as &#10; survives. Values are not trimmed: the last case keeps the blank before the
  // reference, the referenced one and the one after it.
  const std::vector<Case> cases = {
      {"1&#10;2", "1\n2"},
      {"1\n2", "1 2"},
      {"1\r\n2\r3\t4", "1 2 3 4"},
      {"a  b", "a  b"},
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#x41;&#66;", "AB"},
      {"plain &#x20; ", "plain   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto v = unescape_xml_attribute(c.raw);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, c.want);
  }
  EXPECT_EQ(unescape_xml_attribute("&copy;").error(), "undefined entity &copy;");
  EXPECT_EQ(unescape_xml_attribute("&#xD800;").error(), "the character reference &#xD800; names no character");
  // A bare ampersand is an error in a value, not a literal character.
  EXPECT_FALSE(unescape_xml_attribute("a & b"));
  XmlNode root = parse_ok("<p v=\"1&#10;2\" w='1\n2'/>");
  EXPECT_EQ(root.children[0].attributes[0].second, "1\n2");
  EXPECT_EQ(root.children[0].attributes[1].second, "1 2");
}

TEST(XmlTree, AttributeSyntax) {
  struct Case {
    const char* doc;
    const char* error;
  };
  // A null error means that the document must parse. Repeats are judged by the full name, so x:b
  // and y:b may stand together although both have the local name b.
  const std::vector<Case> cases = {
      {"<a b/>", "the attribute b of <a> has no quoted value"},
      {"<a b=1/>", "the attribute b of <a> has no quoted value"},
      {"<a b='1' b=\"2\"/>", "the attribute b is written twice in <a>"},
      {"<a x:b='1' y:b='2'/>", nullptr},  // distinct qualified names
      {"<a ='1'/>", "the start tag <a> holds a malformed attribute"},
      {"<a b='&copy;'/>", "undefined entity &copy;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    if (c.error) EXPECT_EQ(parse_error(c.doc), c.error);
    else EXPECT_EQ(parse_ok(c.doc).children.size(), 1u);
  }
  // The byte-structure walker reads the same tag leniently.
  XmlTokenizer t("<trkpt lat=\"1\" bad lon='2' =x junk=3 creator=\"a&amp;b\">");
  XmlEvent tag = t.next();
  auto attrs = lenient_xml_attributes(tag);
  // The name without a value is kept with an empty value, whereas "=x" and the unquoted junk=3 are
  // dropped.
  ASSERT_EQ(attrs.size(), 4u);
  EXPECT_EQ(attrs[0].name, "lat");
  EXPECT_EQ(attrs[0].value, "1");
  // Offsets count from the start of the document: '<', five letters, a blank, "lat", '=' and the
  // quote fill bytes 0 to 11.
  EXPECT_EQ(attrs[0].value_offset, 12u);
  EXPECT_EQ(attrs[1].name, "bad");
  EXPECT_EQ(attrs[1].value, "");
  EXPECT_EQ(attrs[2].name, "lon");
  EXPECT_EQ(attrs[3].name, "creator");
  // The lenient reader leaves references as written.
  EXPECT_EQ(attrs[3].value, "a&amp;b");
}

TEST(XmlTree, UnbalancedAndUnclosed) {
  EXPECT_EQ(parse_error("<a>"), "unclosed element");
  EXPECT_EQ(parse_error("<a><b></b>"), "unclosed element");
  EXPECT_EQ(parse_error("</a>"), "unbalanced end tag");
  EXPECT_EQ(parse_error("<a></a></a>"), "unbalanced end tag");
  // The error comes at </a>, while b is still the innermost open element.
  EXPECT_EQ(parse_error("<a><b></a></b>"), "the end tag </a> does not match the open element <b>");
}

TEST(XmlTree, EmptyAndOutsideText) {
  // Input without any element is not an error; it gives a bare #document node, even when the byte
  // order mark is written twice.
  for (std::string_view doc : {"", "\xEF\xBB\xBF", " \n ", "\xEF\xBB\xBF\xEF\xBB\xBF  "}) {
    XmlNode root = parse_ok(doc);
    EXPECT_EQ(root.name, "#document");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(root.attributes.empty());
  }
  XmlNode root = parse_ok("abc<a/>");
  EXPECT_EQ(root.text, "abc");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].name, "a");
  // Several top-level elements, comments, declarations and processing instructions.
  XmlNode several = parse_ok("\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><a/><?pi?><b>x</b> tail ");
  EXPECT_EQ(names(find_all_elements(several, "a")), std::vector<std::string>{"a"});
  ASSERT_EQ(several.children.size(), 2u);
  EXPECT_EQ(several.children[1].text, "x");
  // Text outside the elements belongs to the #document node and is trimmed like that of an
  // element.
  EXPECT_EQ(several.text, "tail");
}

TEST(XmlTree, Lookups) {
  // The lookups return pointers into the tree, so each parsed root is kept in a local variable
  // while its results are used.
  XmlNode root = parse_ok("<TrainingCenterDatabase><x/></TrainingCenterDatabase>");
  const XmlNode* tcd = find_element(root, "trainingcenterdatabase");
  ASSERT_NE(tcd, nullptr);
  EXPECT_EQ(tcd->name, "TrainingCenterDatabase");
  // find_element tests the given node before its descendants, and letter case is ignored.
  EXPECT_EQ(find_element(root, "#DOCUMENT"), &root);
  EXPECT_EQ(find_element(*tcd, "TRAININGCENTERDATABASE"), tcd);
  EXPECT_EQ(find_element(root, "y"), nullptr);
  EXPECT_FALSE(xml_names_equal("\xC3\x89", "\xC3\xA9"));  // only A-Z fold
  EXPECT_FALSE(xml_names_equal("ab", "abc"));

  XmlNode trk = parse_ok("<trk><trkpt>o1<trkpt>i1</trkpt></trkpt><trkpt>o2<trkpt>i2</trkpt></trkpt></trk>");
  // The result is in document order, and the search also goes down into nodes that already match.
  EXPECT_EQ(names(find_all_elements(trk, "TRKPT")),
            (std::vector<std::string>{"trkpt=o1", "trkpt=i1", "trkpt=o2", "trkpt=i2"}));
  const XmlNode& t = trk.children[0];
  EXPECT_EQ(names(find_all_elements(t, "trk")), std::vector<std::string>{});  // never the node itself

  XmlNode leaves = parse_ok("<r><a/><b><c/></b></r>");
  // b is left out because it has a child. The starting node is not listed either, so asking a leaf
  // for its leaves gives an empty list.
  EXPECT_EQ(names(leaf_elements(leaves.children[0])), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(leaf_elements(leaves.children[0].children[0]).empty());
  // find_child looks at direct children only, and c is a grandchild of r.
  EXPECT_EQ(find_child(leaves.children[0], "C"), nullptr);
  EXPECT_NE(find_child(leaves.children[0], "B"), nullptr);
}

TEST(XmlTree, DeepDocumentsNeitherCrashNorRecurse) {
  auto nested = [](size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<a>";
    s += "leaf";
    for (size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  XmlNode deepest = parse_ok(nested(kXmlMaxDepth));
  EXPECT_EQ(find_all_elements(deepest, "a").size(), kXmlMaxDepth);
  // Only the innermost element has no children, and it alone holds the text.
  EXPECT_EQ(names(leaf_elements(deepest)), std::vector<std::string>{"a=leaf"});
  XmlNode copy = deepest;  // copies and releases stay sound
  EXPECT_EQ(find_all_elements(copy, "a").size(), kXmlMaxDepth);

  EXPECT_EQ(parse_error(nested(kXmlMaxDepth + 1)), kXmlTooDeepMessage);
  std::string million;
  million.reserve(3'000'000);
  for (int i = 0; i < 1'000'000; ++i) million += "<a>";
  EXPECT_EQ(parse_error(million), kXmlTooDeepMessage);

  // A tree built by hand far deeper than any parse is released without recursion.
  XmlNode top;
  XmlNode* at = &top;
  for (int i = 0; i < 200'000; ++i) {
    // Each node receives exactly one child, so no vector grows again and the pointer taken on the
    // next line stays valid.
    at->children.emplace_back();
    at = &at->children.back();
  }
  // Both lookups have to walk 200,000 levels here, far more than the limit that a parse enforces.
  EXPECT_EQ(leaf_elements(top).size(), 1u);
  EXPECT_EQ(find_element(top, "missing"), nullptr);
}
