/*
 * Checks how a request's query text and body turn into values a route can use. The query is split
 * into decoded pairs that keep their order, the body is gathered in pieces up to a limit and
 * parsed as one JSON document, and the path lookup asks the pairs first and the body second. Bad
 * input shows up in the results, as a null JSON value, an empty optional or an error text, so the
 * tests compare values and expect no exceptions.
 */
#include "studio/server/request_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::studio {
namespace {

TEST(RequestQuery, SplitsAndDecodesPairsInOrder) {
  struct Case {
    std::string query;
    QueryPairs pairs;
  };
  // Splitting comes before decoding, so %3D and %26 can put '=' and '&' inside a name or value.
  // Only the first '=' separates: "x=1=2" gives the value "1=2". An escape needs two hex digits,
  // else it stays as written, as "%zz" and "%4" do. FF and FE cannot occur in UTF-8, so each
  // becomes U+FFFD, the bytes EF BF BD.
  const std::vector<Case> cases = {
      {"a=1&&b=2&c", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
      {"x=1=2", {{"x", "1=2"}}},
      {"n=%41%2b+%zz%4", {{"n", "A+ %zz%4"}}},
      {"%", {{"%", ""}}},
      {"a%3Db=%26", {{"a=b", "&"}}},
      {"ws=%2Ftmp%2Fmy+ws&path=caf%C3%A9.wav", {{"ws", "/tmp/my ws"}, {"path", "caf\xC3\xA9.wav"}}},
      {"bad=%FF%FE", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"=v&", {{"", "v"}}},
      {"", {}},
      {"&&&", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_query(c.query), c.pairs) << c.query;

  // The cursor is consumed along with the '&' behind a pair, and an empty cursor ends the walk.
  std::string_view cursor = "a=1&b";
  auto first = next_query_pair(cursor);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (QueryPair{"a", "1"}));
  EXPECT_EQ(cursor, "b");
  EXPECT_TRUE(next_query_pair(cursor));
  EXPECT_FALSE(next_query_pair(cursor));
}

TEST(RequestQuery, FirstPairOfANameWins) {
  QueryPairs pairs = {{"t", "wrong"}, {"t", "right"}, {"x", ""}};
  EXPECT_EQ(query_param(pairs, "t"), "wrong");
  EXPECT_EQ(query_param(pairs, "x"), "");
  EXPECT_FALSE(query_param(pairs, "T"));
}

TEST(RequestContextPath, QueryThenBodyThenError) {
  struct Case {
    QueryPairs pairs;
    core::Json body;
    std::string expected;  // "!" + error text for a failure
  };
  // A path that is present but empty still wins over the body, while a body value of another type
  // counts as absent.
  const std::vector<Case> cases = {
      {{{"path", ""}}, core::Json{{"path", "body.wav"}}, ""},
      {{{"path", "first.wav"}, {"path", "second.wav"}}, nullptr, "first.wav"},
      {{{"ws", "w"}}, core::Json{{"path", "body.wav"}}, "body.wav"},
      {{}, core::Json{{"path", 5}}, "!no path given"},
      {{}, core::Json::array({"path"}), "!no path given"},
      {{}, core::Json("path"), "!no path given"},
      {{}, nullptr, "!no path given"},
      {{{"Path", "x"}}, nullptr, "!no path given"},
  };
  for (const auto& c : cases) {
    RequestContext request{c.pairs, c.body};
    auto r = path_param(request);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(r) << c.body.dump();
      EXPECT_EQ(r.error(), c.expected.substr(1));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.expected);
    }
  }
}

TEST(RequestContextBody, StringFieldsOnlyFromObjects) {
  core::Json body = {{"slot", "claim.place"}, {"value", 12.5}, {"note", nullptr}};
  EXPECT_EQ(body_string_field(body, "slot"), "claim.place");
  EXPECT_FALSE(body_string_field(body, "value"));
  EXPECT_FALSE(body_string_field(body, "note"));
  EXPECT_FALSE(body_string_field(body, "missing"));
  EXPECT_FALSE(body_string_field(core::Json::array({"slot"}), "slot"));
  EXPECT_FALSE(body_string_field(nullptr, "slot"));
}

TEST(RequestContextBody, ParsesOneJsonDocumentOrGivesNull) {
  EXPECT_EQ(parse_request_body(" \r\n\t{\"path\": \"a.wav\"}\n "), (core::Json{{"path", "a.wav"}}));
  EXPECT_EQ(parse_request_body("[1,2]"), core::Json::array({1, 2}));
  // The UTF-16 text needs its length of 16, since a plain literal would end at the first zero
  // byte.
  for (const std::string& text : {
           std::string(""),
           std::string("   "),
           std::string("{\"a\":1} x"),
           std::string("{\"a\":1}{}"),
           std::string("{\"a\":"),
           std::string("\xEF\xBB\xBF{\"a\":1}"),                     // a byte-order mark is no white space
           std::string("{\"a\":\"\xFF\"}"),                          // not UTF-8
           std::string("\xFF\xFE{\0\"\0a\0\"\0:\0\x31\0}\0", 16),  // UTF-16
           std::string("{\"a\":1}\f"),
       }) {
    EXPECT_TRUE(parse_request_body(text).is_null()) << text;
  }
}

TEST(RequestContextBody, KeepsTheFirstMebibyteOnly) {
  // A document that ends one byte after the first MiB is cut, and so no JSON.
  std::string doc = "{\"a\":\"" + std::string(kMaxRequestBody - 7, 'x') + "\"}";
  // The frame around the x's takes 6 + 2 bytes, so limit - 7 of them make limit + 1.
  ASSERT_EQ(doc.size(), kMaxRequestBody + 1);
  std::string kept;
  for (size_t at = 0; at < doc.size(); at += 4096) append_request_body(kept, std::string_view(doc).substr(at, 4096));
  EXPECT_EQ(kept.size(), kMaxRequestBody);
  EXPECT_TRUE(parse_request_body(kept).is_null());

  std::string fits = "{\"a\":\"" + std::string(kMaxRequestBody - 8, 'x') + "\"}";
  kept.clear();
  append_request_body(kept, fits);
  // Had this text been added after the full document, the parse below would give null.
  append_request_body(kept, "   ignored");
  EXPECT_TRUE(parse_request_body(kept).is_object());
}

TEST(RequestContextBody, DeepNestingIsNoCrash) {
  // A parser that recurses once per bracket could run out of stack here, and so could the
  // destruction of the parsed value.
  std::string deep(kMaxRequestBody / 2, '[');
  deep += std::string(kMaxRequestBody / 2, ']');
  core::Json j = parse_request_body(deep);
  EXPECT_TRUE(j.is_array());
}

}  // namespace
}  // namespace orv::studio
