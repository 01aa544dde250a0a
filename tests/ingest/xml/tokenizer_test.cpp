/*
 * Drives XmlTokenizer over short documents and checks kinds, half-open byte ranges, contents and
 * error texts. Two helpers pull events until the end or an error: events keeps them all for
 * comparison, last_event keeps just the final one. The later tests cover the nesting limit and the
 * free functions for character references, line ends and local names.
 */
#include "ingest/xml/tokenizer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace orv::ingest;
using K = XmlEventKind;

namespace {

// One event copied into strings of its own, so that whole lists can be compared after the
// tokenizer is gone. For an error, content holds the message.
struct Seen {
  K kind;
  uint64_t begin, end;
  std::string name, content;
  bool operator==(const Seen&) const = default;
};

// Lets the test library print a readable event when two lists differ.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << int(s.kind) << "[" << s.begin << "," << s.end << ") name=" << s.name << " content=" << s.content;
}

std::vector<Seen> events(std::string_view doc) {
  XmlTokenizer t(doc);
  std::vector<Seen> out;
  for (;;) {
    XmlEvent ev = t.next();
    std::string content = ev.kind == K::error ? std::string(ev.message) : std::string(ev.content);
    out.push_back({ev.kind, ev.begin, ev.end, std::string(ev.name), content});
    if (ev.kind == K::end_of_input || ev.kind == K::error) return out;
    // Content must lie within its event's byte range. Empty content is held only to the upper
    // bound, and the final event returns before this check.
    if (ev.content_offset + ev.content.size() > ev.end || (!ev.content.empty() && ev.content_offset < ev.begin))
      ADD_FAILURE() << "content outside its event";
  }
}

XmlEvent last_event(std::string_view doc) {
  XmlTokenizer t(doc);
  for (;;) {
    XmlEvent ev = t.next();
    if (ev.kind == K::end_of_input || ev.kind == K::error) return ev;
  }
}

}  // namespace

TEST(XmlTokenizer, EveryEventKindWithItsOffsets) {
  const std::string doc =
      "<?xml version=\"1.0\"?>"                      // 0..21
      "<!DOCTYPE g [<!ENTITY e \"a>b\"><!-- ] > -->]>"  // 21..65
      "<g a='1' b=\"x>y\">"                          // 65..82
      "t&amp;&#65;<![CDATA[ <c> ]]>"                 // 82..110
      "<!--n--><?pi d?><e/></g>";                    // 110..
  // Each event begins where the one before it ends, so the list covers the document without gaps.
  // The '>' inside quotes, and the "] >" inside the comment of the DOCTYPE, do not end their
  // markup.
  std::vector<Seen> want = {
      {K::declaration, 0, 21, "xml", " version=\"1.0\""},
      {K::doctype, 21, 65, "", " g [<!ENTITY e \"a>b\"><!-- ] > -->]"},
      {K::start_tag, 65, 82, "g", " a='1' b=\"x>y\""},
      {K::text, 82, 83, "", "t"},
      {K::entity_ref, 83, 88, "amp", "amp"},
      {K::char_ref, 88, 93, "", "65"},
      {K::cdata, 93, 110, "", " <c> "},
      {K::comment, 110, 118, "", "n"},
      {K::processing_instruction, 118, 126, "pi", " d"},
      {K::empty_tag, 126, 130, "e", ""},
      {K::end_tag, 130, 134, "g", ""},
      {K::end_of_input, 134, 134, "", ""},
  };
  EXPECT_EQ(events(doc), want);
  // Seen does not carry the code point, so a second pass goes to the character reference to check
  // that 65 became 'A'.
  XmlTokenizer t(doc);
  XmlEvent ev;
  while ((ev = t.next()).kind != K::char_ref) {
  }
  EXPECT_EQ(ev.code_point, U'A');
}

TEST(XmlTokenizer, ByteOrderMarkShiftsEveryOffsetByThree) {
  const std::string doc = "<gpx creator=\"x\">\r\n <trkpt lat=\"1\"/>&lt;</gpx>";
  auto plain = events(doc);
  auto marked = events("\xEF\xBB\xBF" + doc);
  // The mark yields no event of its own, so the counts agree and the first event begins at 3
  // instead of 0.
  ASSERT_EQ(plain.size(), marked.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    Seen shifted = plain[i];
    shifted.begin += 3;
    shifted.end += 3;
    EXPECT_EQ(marked[i], shifted);
  }
}

TEST(XmlTokenizer, LenientAboutTextOutsideAndSeveralTopLevelElements) {
  auto ev = events("lead <a>x</a> mid <b/> tail");
  std::vector<K> kinds;
  for (const auto& e : ev) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::text, K::start_tag, K::text, K::end_tag, K::text, K::empty_tag, K::text,
                                   K::end_of_input}));
}

TEST(XmlTokenizer, DeclaredEntitiesAreNeverExpanded) {
  auto ev = events("<!DOCTYPE a [<!ENTITY big \"boom\"> <!ENTITY ext SYSTEM \"file:///etc/passwd\">]><a>&big;&ext;</a>");
  // Guards the indexing below. Event 0 is the DOCTYPE and event 1 the start tag, so the two
  // references are events 2 and 3.
  ASSERT_GE(ev.size(), 5u);
  EXPECT_EQ(ev[2].kind, K::entity_ref);
  EXPECT_EQ(ev[2].name, "big");
  EXPECT_EQ(ev[3].kind, K::entity_ref);
  EXPECT_EQ(ev[3].name, "ext");
}

TEST(XmlTokenizer, EndTagsMayCarryBlanksAndMustMatch) {
  EXPECT_EQ(last_event("<a></a \n>").kind, K::end_of_input);
  struct Case {
    const char* doc;
    uint64_t at;
    const char* message;
  };
  // Most errors point at the first byte of the broken token, so "<a b='>" reports 0: the quoted
  // '>' does not close the tag. An encoding error points at the bad byte instead, which is 6 for
  // the \xFF inside an attribute value.
  const std::vector<Case> cases = {
      {"<a></b>", 3, "the end tag </b> does not match the open element <a>"},
      {"<a/></a>", 4, "unbalanced end tag"},
      {"x</a>", 1, "unbalanced end tag"},
      {"<a>R&D</a>", 4, "an ampersand in text does not begin a reference closed by ';'"},
      {"<a>&#;</a>", 3, "an ampersand in text does not begin a reference closed by ';'"},
      {"<a>&</a>", 3, "an ampersand in text does not begin a reference closed by ';'"},
      {"<a>1 < 2</a>", 5, "a '<' in text does not begin a tag"},
      {"<a", 0, "the input ends inside the start tag <a>"},
      {"<a b='>", 0, "the input ends inside the start tag <a>"},
      {"<a=1>", 0, "the start tag <a> is malformed"},
      {"<a></a", 3, "the input ends inside the end tag </a>"},
      {"<a></a x>", 3, "the end tag </a> is malformed"},
      {"<a><!-- x", 3, "the input ends inside a comment"},
      {"<a><![CDATA[x", 3, "the input ends inside a CDATA section"},
      {"<a><!ELEMENT x>", 3, "a '<!' does not begin a comment, a CDATA section or a document type declaration"},
      {"<!DOCTYPE a [ <!ENTITY e 'x'> ", 0, "the input ends inside the document type declaration"},
      {"<? x?>", 0, "the processing instruction has no target"},
      {"<?pi x", 0, "the input ends inside a processing instruction"},
      {"<a>\xC3</a>", 3, "the text is not valid UTF-8"},
      {"<a b='\xFF'/>", 6, "the text is not valid UTF-8"},
      {"<a>x</a>\xE2\x82", 8, "the text is not valid UTF-8"},
      {"<", 0, "the input ends inside markup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    XmlEvent ev = last_event(c.doc);
    ASSERT_EQ(ev.kind, K::error);
    EXPECT_EQ(ev.message, c.message);
    EXPECT_EQ(ev.begin, c.at);
  }
}

TEST(XmlTokenizer, ErrorsAndEndAreSticky) {
  // The mismatch at </b> is final: <c> is never reported, and a further call repeats the same
  // offset and message.
  XmlTokenizer t("<a></b><c>");
  t.next();
  XmlEvent first = t.next();
  ASSERT_EQ(first.kind, K::error);
  XmlEvent again = t.next();
  EXPECT_EQ(again.kind, K::error);
  EXPECT_EQ(again.begin, first.begin);
  EXPECT_EQ(again.message, first.message);
  XmlTokenizer e("");
  EXPECT_EQ(e.next().kind, K::end_of_input);
  EXPECT_EQ(e.next().kind, K::end_of_input);
}

TEST(XmlTokenizer, NestingDepthLimit) {
  // The message spells out the limit, so changing the constant without the text fails here.
  EXPECT_NE(kXmlTooDeepMessage.find(std::to_string(kXmlMaxDepth)), std::string_view::npos);
  auto nested = [](size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<a>";
    for (size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  // A depth of exactly the limit is still accepted.
  EXPECT_EQ(last_event(nested(kXmlMaxDepth)).kind, K::end_of_input);
  XmlEvent deep = last_event(nested(kXmlMaxDepth + 1));
  ASSERT_EQ(deep.kind, K::error);
  EXPECT_EQ(deep.message, kXmlTooDeepMessage);
  // Each "<a>" takes three bytes, so the tag numbered kXmlMaxDepth + 1 starts after kXmlMaxDepth
  // tags of three bytes.
  EXPECT_EQ(deep.begin, 3 * kXmlMaxDepth);  // the start tag one level too deep
  // Empty-element tags do not open a level.
  std::string with_empty = nested(kXmlMaxDepth);
  // This position lies between the last start tag and the first end tag, where one more open level
  // would exceed the limit.
  with_empty.insert(3 * kXmlMaxDepth, "<x/>");
  EXPECT_EQ(last_event(with_empty).kind, K::end_of_input);
}

TEST(XmlTokenizer, AMillionLevelsEndWithTheMessage) {
  std::string doc;
  doc.reserve(3'000'000);
  // No tag is ever closed, so only the depth check can stop the reading before the end of the
  // input.
  for (int i = 0; i < 1'000'000; ++i) doc += "<a>";
  XmlEvent ev = last_event(doc);
  ASSERT_EQ(ev.kind, K::error);
  EXPECT_EQ(ev.message, kXmlTooDeepMessage);
}

TEST(XmlTokenizer, CharacterReferenceValues) {
  struct Case {
    const char* body;
    char32_t want;
  };
  // The body is what stands between "&#" and ";", and 0 means that it names no character. Refused
  // are an upper-case X, missing digits, zero, a surrogate (xD800), a value past U+10FFFF,
  // trailing letters, and a number too large for 32 bits.
  const std::vector<Case> cases = {
      {"65", U'A'}, {"x41", U'A'}, {"x1F600", U'\U0001F600'}, {"X41", 0}, {"x", 0},     {"0", 0},
      {"9", U'\t'}, {"xD800", 0},  {"x110000", 0},            {"65a", 0}, {"99999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(xml_char_ref_value(c.body), c.want);
  }
}

TEST(XmlTokenizer, TextLineEndsNormalised) {
  std::string out;
  append_xml_text(out, "a\r\nb\rc\n\r\r\nd");
  // After c come a line feed, a lone carriage return and a CR LF pair. The pair counts once, so
  // three line feeds result.
  EXPECT_EQ(out, "a\nb\nc\n\n\nd");
  EXPECT_EQ(xml_local_name("gpxtpx:hr"), "hr");
  // Only the part up to the first colon is cut.
  EXPECT_EQ(xml_local_name("a:b:c"), "b:c");
  EXPECT_EQ(xml_local_name("plain"), "plain");
}
