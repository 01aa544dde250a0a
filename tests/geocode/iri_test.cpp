/*
 * Resolves references against a base, removes dot segments from paths and tests whether a base is
 * absolute and well formed, comparing exact output text. The functions work on strings alone and
 * share no state, so the tests can run in any order.
 */
#include "geocode/iri.hpp"

#include <gtest/gtest.h>

namespace orv::geocode {
namespace {

// RFC 3986 section 5.4: every normal and abnormal example against its base.
TEST(IriResolution, ReferenceResolutionExamples) {
  // The base has a three-segment path, a parameter and a query, so a row shows which parts a
  // reference keeps: "?y" keeps d;p and replaces q, while "g" drops d;p?q altogether.
  constexpr std::string_view base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* target;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  // The reference is streamed so that a failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(resolve_iri(base, c.reference), c.target) << c.reference;
}

TEST(IriResolution, FileBasesAndInnerDotSegments) {
  EXPECT_EQ(resolve_iri("file:///ws/", "data/grid.csv"), "file:///ws/data/grid.csv");
  EXPECT_EQ(resolve_iri("file:///ws/", "data/../grid.csv"), "file:///ws/grid.csv");
  // The first step up removes ws, the second is already at the root and is dropped, which leaves
  // /x.csv.
  EXPECT_EQ(resolve_iri("file:///ws/", "../../x.csv"), "file:///x.csv");
  // A reference with its own scheme ignores the base, but its dot segments are still removed.
  EXPECT_EQ(resolve_iri("file:///ws/", "http://h/a/./b/../c"), "http://h/a/c");
  EXPECT_EQ(remove_dot_segments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(remove_dot_segments("mid/content=5/../6"), "mid/6");
}

TEST(IriResolution, AbsoluteBaseCheck) {
  // The function returns an empty optional for a good base and the fault's text otherwise, so
  // EXPECT_FALSE means accepted.
  EXPECT_FALSE(absolute_iri_fault("file:///tmp/ws/"));
  EXPECT_FALSE(absolute_iri_fault("urn:x-orv:base"));
  // Percent escapes and raw UTF-8 both pass; C3 A9 is one code point, while the lone FF tested
  // below can't occur in UTF-8.
  EXPECT_FALSE(absolute_iri_fault("http://example.org/caf%C3%A9/\xC3\xA9"));
  EXPECT_EQ(absolute_iri_fault("file:///tmp/my ws/").value_or(""), "Invalid IRI code point ' '");
  EXPECT_TRUE(absolute_iri_fault("relative/path"));
  EXPECT_TRUE(absolute_iri_fault(""));
  EXPECT_TRUE(absolute_iri_fault("http://a/<b>"));
  EXPECT_TRUE(absolute_iri_fault("http://a/%zz"));
  EXPECT_TRUE(absolute_iri_fault("http://a/\x7f"));
  EXPECT_TRUE(absolute_iri_fault("http://a/\xff"));
}

}  // namespace
}  // namespace orv::geocode
