// expat as an oracle on well-formed documents: the element tree and the start
// tag offsets must agree with it. expat is loaded at run time so that the test
// program needs no link flags of its own.
#include <dlfcn.h>
#include <expat.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "ingest/xml/tree.hpp"

using namespace orv::ingest;

namespace {

// Compares this project's XML reader with expat on the same bytes. Expat::get fills a table of
// function pointers once; expat_tree then runs a parse whose callbacks grow a stack of XmlNode
// inside a Build, giving a tree and a list of start tag offsets. check_against_expat sets these
// beside the results of parse_xml_document and XmlTokenizer. It dereferences the table unchecked,
// so a test must skip first when get returns null.
struct Expat {
  // decltype takes the signature from expat.h without evaluating the name, so no symbol has to be
  // resolved at link time.
  decltype(&XML_ParserCreate) create = nullptr;
  decltype(&XML_ParserFree) release = nullptr;
  decltype(&XML_SetElementHandler) set_element_handler = nullptr;
  decltype(&XML_SetCharacterDataHandler) set_character_handler = nullptr;
  decltype(&XML_SetUserData) set_user_data = nullptr;
  decltype(&XML_Parse) parse = nullptr;
  decltype(&XML_GetCurrentByteIndex) byte_index = nullptr;

  static const Expat* get() {
    // The lambda runs once, on the first call, and a null result is remembered too. The library
    // handle is not closed, so the pointers stay valid for the whole run.
    static const Expat* loaded = [] () -> const Expat* {
      void* h = dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!h) return nullptr;
      // Static, because its address is returned and must outlive the lambda.
      static Expat e;
      e.create = reinterpret_cast<decltype(e.create)>(dlsym(h, "XML_ParserCreate"));
      e.release = reinterpret_cast<decltype(e.release)>(dlsym(h, "XML_ParserFree"));
      e.set_element_handler = reinterpret_cast<decltype(e.set_element_handler)>(dlsym(h, "XML_SetElementHandler"));
      e.set_character_handler =
          reinterpret_cast<decltype(e.set_character_handler)>(dlsym(h, "XML_SetCharacterDataHandler"));
      e.set_user_data = reinterpret_cast<decltype(e.set_user_data)>(dlsym(h, "XML_SetUserData"));
      e.parse = reinterpret_cast<decltype(e.parse)>(dlsym(h, "XML_Parse"));
      e.byte_index = reinterpret_cast<decltype(e.byte_index)>(dlsym(h, "XML_GetCurrentByteIndex"));
      // One missing symbol makes the whole table unusable, and the tests then skip instead of
      // calling a null pointer.
      bool ok = e.create && e.release && e.set_element_handler && e.set_character_handler && e.set_user_data &&
                e.parse && e.byte_index;
      return ok ? &e : nullptr;
    }();
    return loaded;
  }
};

// The user data of one parse. The parser is kept here because on_start has to ask it for the
// current byte offset. The stack holds the open elements, with the #document node at the bottom.
struct Build {
  const Expat* expat;
  XML_Parser parser;
  std::vector<XmlNode> stack;
  std::vector<uint64_t> start_offsets;
};

void trim(std::string& s) { s = std::string(orv::core::trim_white_space(s)); }

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* b = static_cast<Build*>(data);
  // Inside a start handler the current byte index is that of the tag's '<'. Offsets are pushed as
  // tags open, so they come out in document order.
  b->start_offsets.push_back(static_cast<uint64_t>(b->expat->byte_index(b->parser)));
  XmlNode n;
  n.name = std::string(xml_local_name(name));
  // expat passes names and values alternately and ends the array with a null name, hence the step
  // of two. Prefixes are cut, as for the element name, because the project's tree keeps local
  // names only.
  for (int i = 0; attrs[i]; i += 2) n.attributes.emplace_back(std::string(xml_local_name(attrs[i])), attrs[i + 1]);
  b->stack.push_back(std::move(n));
}

void on_end(void* data, const XML_Char*) {
  auto* b = static_cast<Build*>(data);
  XmlNode n = std::move(b->stack.back());
  b->stack.pop_back();
  // Trimmed only now that all text has arrived: trimming each piece would lose the blanks next to
  // child elements, as in "x <b/> y".
  trim(n.text);
  // After the pop the top is the parent. The #document node is never popped, so a top-level
  // element has a parent too.
  b->stack.back().children.push_back(std::move(n));
}

void on_chars(void* data, const XML_Char* s, int len) {
  auto* b = static_cast<Build*>(data);
  // expat may deliver one run of text in several calls, so the pieces are appended. The buffer is
  // not null-terminated and only len bytes may be read. CDATA content arrives here as well.
  b->stack.back().text.append(s, static_cast<size_t>(len));
}

// expat's view: the same tree shape, and the byte offset of every start tag.
bool expat_tree(const Expat& e, const std::string& doc, XmlNode& root, std::vector<uint64_t>& offsets) {
  // A null encoding leaves the choice to the document. The parser is created without namespace
  // handling, so names arrive with their prefixes.
  Build b{&e, e.create(nullptr), {}, {}};
  b.stack.emplace_back();
  b.stack[0].name = "#document";
  e.set_user_data(b.parser, &b);
  e.set_element_handler(b.parser, on_start, on_end);
  e.set_character_handler(b.parser, on_chars);
  // The final argument marks this as the last piece of input, so an unclosed element is reported
  // as an error here.
  bool ok = e.parse(b.parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  // Released before the result is looked at, so that both outcomes free the parser. On failure
  // root and offsets are left untouched.
  e.release(b.parser);
  if (!ok) return false;
  root = std::move(b.stack[0]);
  // on_end never runs for the #document node, so its text is trimmed here.
  trim(root.text);
  offsets = std::move(b.start_offsets);
  return true;
}

void expect_same(const XmlNode& ours, const XmlNode& theirs, const std::string& path) {
  SCOPED_TRACE(path);
  EXPECT_EQ(ours.name, theirs.name);
  EXPECT_EQ(ours.attributes, theirs.attributes);
  EXPECT_EQ(ours.text, theirs.text);
  // The loop indexes both child lists by one counter, so unequal sizes must stop this call first.
  ASSERT_EQ(ours.children.size(), theirs.children.size());
  for (size_t i = 0; i < ours.children.size(); ++i)
    expect_same(ours.children[i], theirs.children[i], path + "/" + ours.children[i].name);
}

// An empty-element tag counts as a start, because expat calls the start handler for it too. A
// tokenizer error ends the list early, which then shows up as a mismatch.
std::vector<uint64_t> our_start_offsets(const std::string& doc) {
  XmlTokenizer t(doc);
  std::vector<uint64_t> out;
  for (;;) {
    XmlEvent ev = t.next();
    if (ev.kind == XmlEventKind::start_tag || ev.kind == XmlEventKind::empty_tag) out.push_back(ev.begin);
    if (ev.kind == XmlEventKind::end_of_input || ev.kind == XmlEventKind::error) return out;
  }
}

void check_against_expat(const std::string& doc) {
  const Expat* e = Expat::get();
  XmlNode theirs;
  std::vector<uint64_t> their_offsets;
  // A failure here means that the test document itself is bad, not the project's parser.
  ASSERT_TRUE(expat_tree(*e, doc, theirs, their_offsets)) << "not well-formed:\n" << doc;
  auto ours = parse_xml_document(doc);
  ASSERT_TRUE(ours) << ours.error() << "\n" << doc;
  expect_same(*ours, theirs, "");
  EXPECT_EQ(our_start_offsets(doc), their_offsets);
}

// A random well-formed document: nested elements with attributes, text with
// references, CDATA (without carriage returns: expat normalises those there),
// comments, processing instructions and CR LF line ends.
std::string random_document(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"gpx", "trkpt", "gpxtpx:hr", "Time", "ele", "ns:a.b-c", "_x", "\xC3\xA9t\xC3\xA9"};
  // The three lists have 8, 10 and 8 entries; the pick calls below repeat these numbers and must
  // change with them.
  const char* texts[] = {" 12.5 ", "\r\n  ", "a&amp;b", "&lt;&gt;", "&#65;&#x263A;", "\t", "x\ry", "\xE2\x80\x83z",
                         "2024-03-01T12:00:00Z", "&apos;&quot;"};
  const char* values[] = {"1", "a b", "&amp;&lt;", "line&#10;feed", "tab\there", "cr\r\nlf", "&#x41;", ""};
  std::ostringstream out;
  if (pick(2)) out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  int budget = 40;
  std::function<void(int)> element = [&](int depth) {
    std::string name = names[pick(8)];
    out << "<" << name;
    int attrs = pick(3);
    for (int i = 0; i < attrs; ++i) {
      char q = pick(2) ? '"' : '\'';
      // Names k0 and k1 cannot repeat within a tag, and no value contains a quote character, so
      // either quote is valid.
      out << (pick(2) ? " " : "\n  ") << "k" << i << (pick(2) ? "=" : " = ") << q << values[pick(8)] << q;
    }
    // Two bounds end the recursion: elements at depth 7 are written empty, and the budget lets at
    // most 39 elements have content. Each of those has at most six parts.
    if (depth > 6 || --budget <= 0 || pick(5) == 0) {
      out << (pick(2) ? "/>" : " />");
      return;
    }
    out << ">";
    int parts = 1 + pick(6);
    for (int i = 0; i < parts; ++i) {
      switch (pick(7)) {
        case 0: out << texts[pick(10)]; break;
        case 1: out << "<![CDATA[ <raw> & " << pick(100) << " ]]>"; break;
        case 2: out << "<!-- note " << pick(10) << " -->"; break;
        case 3: out << "<?pi data?>"; break;
        // Three of the seven picks land here, so nesting is the most frequent choice.
        default: element(depth + 1); break;
      }
    }
    out << "</" << name << (pick(3) == 0 ? " >" : ">");
  };
  element(0);
  if (pick(2)) out << "\r\n<!-- after -->\n";
  return out.str();
}

}  // namespace

TEST(XmlExpatOracle, ActivityShapedDocuments) {
  if (!Expat::get()) GTEST_SKIP() << "libexpat.so.1 is not available";
  const std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Garmin Connect\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
      "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
      "  <metadata><name>Morning &amp; Run</name><time>2024-03-01T06:00:00Z</time></metadata>\n"
      "  <wpt lat=\"47.0\" lon=\"8.0\"><name>Start</name></wpt>\n"
      "  <trk><name><![CDATA[Lap <1>]]></name><trkseg>\n"
      "    <trkpt lat=\"47.1\" lon=\"8.5\"><ele>500.2</ele><time>2024-03-01T06:00:01Z</time>\n"
      "      <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>140</gpxtpx:hr></gpxtpx:TrackPointExtension>"
      "</extensions></trkpt>\r\n"
      "    <trkpt lat='47.2' lon='8.6'/>\n"
      "  </trkseg></trk>\n"
      "</gpx>\n";
  check_against_expat(gpx);
  check_against_expat("\xEF\xBB\xBF" + gpx);  // expat counts the mark in its offsets too
  const std::string tcx =
      "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">"
      "<Activities><Activity Sport=\"Running\"><Id>2024-03-01T06:00:00Z</Id><Lap StartTime=\"x\"><Track>"
      "<Trackpoint><Time>2024-03-01T06:00:00Z</Time><Position><LatitudeDegrees>47.1</LatitudeDegrees>"
      "<LongitudeDegrees>8.5</LongitudeDegrees></Position><HeartRateBpm><Value>120</Value></HeartRateBpm>"
      "</Trackpoint></Track></Lap><Creator><Name>Forerunner 965</Name></Creator></Activity></Activities>"
      "</TrainingCenterDatabase>";
  check_against_expat(tcx);
  const std::string kml =
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
      "<Document><name>Tour</name><Placemark><TimeStamp><when>2024-03-01T06:00:00Z</when></TimeStamp>"
      "<Point><coordinates>13.4,52.5,34</coordinates></Point></Placemark><Placemark><gx:Track>"
      "<when>2024-03-01T06:00:01Z</when><gx:coord>13.4 52.5 34</gx:coord></gx:Track></Placemark>"
      "</Document></kml>";
  check_against_expat(kml);
}

TEST(XmlExpatOracle, RandomWellFormedDocuments) {
  if (!Expat::get()) GTEST_SKIP() << "libexpat.so.1 is not available";
  std::mt19937 rng(20240301);
  for (int i = 0; i < 300; ++i) {
    std::string doc = random_document(rng);
    SCOPED_TRACE(i);
    check_against_expat(doc);
    // A fatal failure returns only from the helper that raised it, so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}
