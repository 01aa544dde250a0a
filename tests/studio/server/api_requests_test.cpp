// The request rules every API call shares, over loopback against the real
// server: routes, the token, the query, the body, and the error answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/sha256.hpp"
#include "platform/files.hpp"
#include "studio/server/http_harness.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::HttpReply;
using testing::query_encode;
using testing::send_raw;
using testing::TestStudio;

// Falls back to a marked copy of the body when there is no error member, so a comparison fails
// with the actual answer in its message instead of stopping on a bad lookup.
std::string error_of(const HttpReply& reply) {
  auto parsed = core::parse_json(reply.body);
  if (!parsed || !parsed->is_object() || !parsed->contains("error")) return "<no error member: " + reply.body + ">";
  return (*parsed)["error"].get<std::string>();
}

// Applies to successes and errors alike. The last check looks for a prefix, so any cross-origin
// header fails it, whichever one it is.
void expect_json_headers(const HttpReply& reply, const std::string& what) {
  EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8") << what;
  EXPECT_EQ(reply.header("Cache-Control"), "no-store") << what;
  EXPECT_FALSE(reply.has_header_prefix("Access-Control-")) << what;
}

TEST(ApiRequests, RoutesMatchByMethodAndExactName) {
  TestStudio studio("routes");
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body_or_error;  // the whole body for 200, the error text otherwise
  };
  // Names are compared exactly, so a trailing slash or a capital letter makes a different, unknown
  // route. A known name under the wrong method gets the same 404 as an unknown one, not a 405. The
  // error repeats the name after /api/ without the query, which is why "/api/" ends in nothing.
  const std::vector<Case> cases = {
      {"GET", "/api/ping", 200, R"({"ok":true,"version":"0.1.0"})"},
      {"GET", "/api//api/ping", 200, R"({"ok":true,"version":"0.1.0"})"},
      {"GET", "/api/api/ping", 404, "no such API: api/ping"},
      {"GET", "/api/ping/", 404, "no such API: ping/"},
      {"GET", "/api/Ping", 404, "no such API: Ping"},
      {"POST", "/api/ping", 404, "no such API: ping"},
      {"PUT", "/api/ping", 404, "no such API: ping"},
      {"DELETE", "/api/folders", 404, "no such API: folders"},
      {"GET", "/api/quit", 404, "no such API: quit"},
      {"POST", "/api/record", 404, "no such API: record"},
      {"GET", "/api/", 404, "no such API: "},
      {"GET", "/api/ping?x=1&t=", 200, R"({"ok":true,"version":"0.1.0"})"},
  };
  for (const auto& c : cases) {
    const std::string what = c.method + " " + c.target;
    std::optional<std::string_view> body;
    // Only POST and PUT carry a body here; the other methods are sent with none at all, which
    // differs from an empty one.
    if (c.method == "POST" || c.method == "PUT") body = std::string_view("{}");
    // The right token goes with each request, so that a 404 comes from the route lookup and not
    // from the token check.
    HttpReply reply =
        send_raw(studio.port(), build_request(c.method, c.target, {{"X-Studio-Token", studio.token()}}, body));
    ASSERT_EQ(reply.status, c.status) << what << "\n" << reply.raw;
    expect_json_headers(reply, what);
    if (c.status == 200)
      EXPECT_EQ(reply.body, c.body_or_error) << what;
    else
      EXPECT_EQ(error_of(reply), c.body_or_error) << what;
  }
  // HEAD gets the answer of a route that does not exist, without its body.
  HttpReply head = send_raw(studio.port(), build_request("HEAD", "/api/ping", {{"X-Studio-Token", studio.token()}}));
  EXPECT_EQ(head.status, 404);
}

TEST(ApiRequests, TokenFromAnyCaseOfTheHeaderOrTheFirstT) {
  TestStudio studio("token");
  const std::string token = studio.token();
  const std::string wrong(32, '0');
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string query;
    bool passes;
  };
  // The header and the query are two separate chances: a wrong value in one does not spoil a right
  // value in the other. Within the query only the first t counts, so a right token in second place
  // is refused. Header names ignore case, while the token's own letters do not.
  const std::vector<Case> cases = {
      {"no token at all", {}, "", false},
      {"header", {{"X-Studio-Token", token}}, "", true},
      {"header in lower case", {{"x-studio-token", token}}, "", true},
      {"header in upper case", {{"X-STUDIO-TOKEN", token}}, "", true},
      {"query t", {}, "?t=" + token, true},
      {"first t wrong, second right", {}, "?t=" + wrong + "&t=" + token, false},
      {"first t right, second wrong", {}, "?t=" + token + "&t=" + wrong, true},
      {"wrong header, right t", {{"X-Studio-Token", wrong}}, "?t=" + token, true},
      {"right header, wrong t", {{"X-Studio-Token", token}}, "?t=" + wrong, true},
      {"token with a blank after it", {{"X-Studio-Token", token + "x"}}, "", false},
      {"token cut short", {}, "?t=" + token.substr(0, 31), false},
      {"token in upper case", {}, "?t=" + [&] {
         // Upper-casing changes the token only if it holds a letter from a to f. A token of digits
         // alone stays the same and must pass, so the expected result is worked out from the
         // token. The cast is needed because toupper is undefined for negative char values.
         std::string up = token;
         for (auto& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return up;
       }(), token.find_first_of("abcdef") == std::string::npos},
      {"other header name", {{"X-Studio-Tokens", token}}, "", false},
      {"t percent-encoded", {}, "?%74=" + token, true},
  };
  for (const auto& c : cases) {
    HttpReply reply = send_raw(studio.port(), build_request("GET", "/api/ping" + c.query, c.headers));
    if (c.passes) {
      EXPECT_EQ(reply.status, 200) << c.what;
    } else {
      // The status is asserted first, since reading an error text out of a successful answer would
      // only add noise.
      ASSERT_EQ(reply.status, 401) << c.what;
      EXPECT_EQ(error_of(reply), "the token is missing or wrong; open the studio from its program") << c.what;
      expect_json_headers(reply, c.what);
    }
  }
  // A refused POST gets its 401 without the body being waited for.
  HttpReply refused = send_raw(studio.port(), build_request("POST", "/api/quit", {}, std::string_view("{}")));
  // The request has neither header nor t, so it is turned away before the quit route could act on
  // it.
  EXPECT_EQ(refused.status, 401);
  // The token itself never appears in the log.
  EXPECT_EQ(testing::read_file_text(studio.config() + "/studio.log").find(token), std::string::npos);
}

TEST(ApiRequests, QueryNamesAndValuesAreDecoded) {
  TestStudio studio("query");
  // Pairs a raw query with the error it must produce. In "ws=%41%2b+%zz%4", %41 becomes A, %2b a
  // plus sign and the bare + a blank, while the malformed %zz and %4 stay as typed. Only the first
  // = splits a pair, so "ws=x=y" means "x=y", and the first ws wins. A ws without a value is an
  // empty workspace, which is a different error from having no ws. Each invalid UTF-8 byte comes
  // back as one replacement character.
  struct Case {
    std::string query;
    std::string error;
  };
  // The workspace text comes back in the error, decoded.
  const std::vector<Case> cases = {
      {"ws=a+b", "a b is not on the folder list"},
      {"ws=%41%2b+%zz%4", "A+ %zz%4 is not on the folder list"},
      {"ws=%2Ftmp%2F", "/tmp/ is not on the folder list"},
      {"%77%73=x", "x is not on the folder list"},
      {"ws=%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD is not on the folder list"},
      {"ws=caf%C3%A9", "caf\xC3\xA9 is not on the folder list"},
      {"ws=", " is not on the folder list"},
      {"ws", " is not on the folder list"},
      {"ws=first&ws=second", "first is not on the folder list"},
      {"a=1&&ws=x=y&c", "x=y is not on the folder list"},
      {"wss=x", "no workspace given"},
      {"", "no workspace given"},
  };
  for (const auto& c : cases) {
    // The query is appended as it stands; encoding it here would hide the decoding under test.
    HttpReply reply = studio.get("/api/files?" + c.query);
    ASSERT_EQ(reply.status, 400) << c.query;
    EXPECT_EQ(error_of(reply), c.error) << c.query;
  }
  // The workspace compares byte for byte with the list.
  for (const std::string& near : {studio.workspace() + "/", studio.workspace() + "/.", " " + studio.workspace()}) {
    // These spellings differ from the listed one by a slash, a dot or a leading blank. Encoding
    // them makes sure the server receives exactly that text, so the refusal comes from the
    // comparison.
    HttpReply reply = studio.get("/api/files?ws=" + query_encode(near));
    EXPECT_EQ(error_of(reply), near + " is not on the folder list");
  }
  // The counterpart to the refusals above: the exact listed spelling is accepted, and the
  // workspace holds the single file hello.txt.
  HttpReply listed = studio.get(studio.api("files"));
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto files = core::parse_json(listed.body);
  ASSERT_TRUE(files && files->is_array() && files->size() == 1);
  EXPECT_EQ((*files)[0]["path"], "hello.txt");
}

TEST(ApiRequests, PostBodiesAreJsonOfAtMostOneMebibyte) {
  TestStudio studio("body");
  const std::string other = studio.scratch().file("other");
  // The folder is created up front, so a refusal below is due to the body and not to a missing
  // folder.
  std::filesystem::create_directories(other);
  const std::string path_json = core::write_json(core::Json{{"path", other}});
  // Dropping the outer braces lets the long cases put blanks between the opening brace and the
  // member, which moves the end of the document without changing its meaning.
  const std::string inner = path_json.substr(1, path_json.size() - 2);  // "path":"..."
  constexpr size_t MiB = size_t{1} << 20;

  struct Case {
    std::string what;
    std::string body;
    bool added;
  };
  // The limit concerns where the JSON document ends, not how long the body is: a short document
  // followed by a MiB of blanks is accepted. With 1 + (MiB - inner - 2) + inner + 1 bytes the
  // closing brace is the last byte of the first MiB and passes. One more blank pushes it just past
  // the limit, and the body is refused.
  const std::vector<Case> cases = {
      {"plain object", path_json, true},
      {"white space around it", " \r\n\t" + path_json + "\n\n ", true},
      {"empty", "", false},
      {"not JSON", "path=" + other, false},
      {"two documents", path_json + path_json, false},
      {"trailing text", path_json + " x", false},
      {"byte-order mark", "\xEF\xBB\xBF" + path_json, false},
      {"UTF-16", [&] {
         // Follows each byte with a zero byte, which for ASCII text is little-endian UTF-16
         // without a byte-order mark.
         std::string wide;
         for (char ch : path_json) {
           wide.push_back(ch);
           wide.push_back('\0');
         }
         return wide;
       }(), false},
      {"invalid UTF-8 inside a string", "{\"path\":\"\xFF\"}", false},
      {"path a number", R"({"path":5})", false},
      {"an array", "[" + path_json + "]", false},
      {"document ends before the first MiB, blanks after it", path_json + std::string(MiB, ' '), true},
      {"document ends one byte after the first MiB",
       "{" + std::string(MiB - inner.size() - 1, ' ') + inner + "}", false},
      {"document ends exactly at the first MiB", "{" + std::string(MiB - inner.size() - 2, ' ') + inner + "}", true},
  };
  for (const auto& c : cases) {
    // The accepted cases add the same folder repeatedly, so adding one that is already listed must
    // also answer 200 with its path.
    HttpReply reply = studio.post("/api/folders/add", c.body);
    if (c.added) {
      ASSERT_EQ(reply.status, 200) << c.what << ": " << reply.body;
      auto answer = core::parse_json(reply.body);
      ASSERT_TRUE(answer) << c.what;
      // The answer holds the canonical path, which can differ from the one sent if the scratch
      // folder is reached through a link.
      EXPECT_EQ((*answer)["added"], *platform::canonical_path(other)) << c.what;
    } else {
      ASSERT_EQ(reply.status, 400) << c.what << ": " << reply.body;
      // Unreadable JSON, an oversized document and a path of the wrong type share one message; the
      // caller is not told which of them it was.
      EXPECT_EQ(error_of(reply), "no path given") << c.what;
    }
  }
  // The path only in the query does not count for folders/add.
  EXPECT_EQ(error_of(studio.post("/api/folders/add?path=" + query_encode(other), "")), "no path given");
  // The server goes on answering after the large bodies.
  EXPECT_EQ(studio.get("/api/ping").status, 200);
}

TEST(ApiRequests, LargeChunkedBodyIsReadAndDropped) {
  TestStudio studio("chunked");
  // Written out by hand because the body is sent in chunks and so has no Content-Length. The
  // server can't tell from the headers how much is coming.
  std::string request =
      "POST /api/folders/add HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: " + studio.token() +
      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  const std::string chunk(65536, ' ');
  // Chunk sizes are in hexadecimal: 10000 is 65536, the length of the chunk. Forty of them make
  // 2621440 bytes, well over the one MiB that a document may fill.
  for (int i = 0; i < 40; ++i) request += "10000\r\n" + chunk + "\r\n";  // 2.5 MiB of blanks
  // The chunk of size zero marks the end of the body; without it the server would go on waiting
  // for more.
  request += "0\r\n\r\n";
  HttpReply reply = send_raw(studio.port(), request);
  // An ordinary 400 shows that the server took in the whole body and then answered; blanks alone
  // hold no document and so no path.
  ASSERT_EQ(reply.status, 400);
  EXPECT_EQ(error_of(reply), "no path given");
}

TEST(ApiRequests, ExpectContinueIsAnsweredOnlyAfterTheToken) {
  TestStudio studio("expect");
  const std::string body = R"({"path":5})";
  // The body follows the headers at once, without waiting for the interim answer, so one exchange
  // captures whatever the server sends. Its path is a number, so even the request with the right
  // token ends in a 400 and adds no folder.
  auto request = [&](const std::string& token) {
    return "POST /api/folders/add HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: " + token +
           "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  HttpReply good = send_raw(studio.port(), request(studio.token()));
  // The raw text begins with the interim 100, while the parsed status is that of the final answer
  // after it.
  EXPECT_TRUE(good.raw.starts_with("HTTP/1.1 100")) << good.raw;
  EXPECT_EQ(good.status, 400);
  HttpReply bad = send_raw(studio.port(), request("nope"));
  // With a wrong token the 401 must be the very first thing sent, so the client is not invited to
  // send its body.
  EXPECT_TRUE(bad.raw.starts_with("HTTP/1.1 401")) << bad.raw;
}

TEST(ApiRequests, StaticPathsNeedNoTokenAndAnswerAnyMethod) {
  TestStudio studio("static");
  struct Case {
    std::string method;
    std::string target;
    int status;
  };
  // A wrong t does no harm on these paths, and a doubled leading slash is tolerated. Names are
  // still exact, so a capital letter or an encoded blank at the end gives 404. "/api" without its
  // final slash counts as a static path: it gets the plain 404, not the JSON error.
  const std::vector<Case> cases = {
      {"GET", "/", 200},          {"GET", "/index.html", 200},     {"GET", "//index.html", 200},
      {"POST", "/index.html", 200}, {"GET", "/?t=nothing", 200},   {"GET", "/Index.html", 404},
      {"GET", "/index.html%20", 404}, {"GET", "/api", 404},        {"GET", "/nothing.js", 404},
      {"DELETE", "/missing", 404},
  };
  for (const auto& c : cases) {
    const std::string what = c.method + " " + c.target;
    HttpReply reply = send_raw(studio.port(), build_request(c.method, c.target));
    ASSERT_EQ(reply.status, c.status) << what;
    // The API's headers must not spill over here: static answers carry no Cache-Control, and their
    // 404 is a bare text without a Content-Type.
    EXPECT_FALSE(reply.header("Cache-Control")) << what;
    EXPECT_FALSE(reply.has_header_prefix("Access-Control-")) << what;
    if (c.status == 200) {
      EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8") << what;
      EXPECT_NE(reply.body.find("<title>Orvane Studio</title>"), std::string::npos) << what;
    } else {
      EXPECT_EQ(reply.body, "not found") << what;
      EXPECT_FALSE(reply.header("Content-Type")) << what;
    }
  }
}

TEST(ApiRequests, PathsStayInsideTheWorkspace) {
  TestStudio studio("confine");
  // Puts a real file outside the workspace, so that the link made further down leads to something
  // that could actually be read.
  studio.scratch().write("outside.txt", "secret\n");
  const std::vector<std::string> routes = {"record", "structure", "bytes", "series", "projection"};
  // Covers climbing out directly, an absolute path, climbing out by way of an inner folder (one
  // step down, two up), and backslash and drive forms, which are refused on each platform.
  const std::vector<std::string> paths = {"../outside.txt", "/etc/passwd", "a/../../outside.txt", "\\x", "C:\\x"};
  for (const auto& route : routes) {
    for (const auto& path : paths) {
      HttpReply reply = studio.get(studio.api(route, "path=" + query_encode(path)));
      ASSERT_EQ(reply.status, 400) << route << " " << path;
      EXPECT_EQ(error_of(reply), "the path must stay inside the workspace") << route << " " << path;
    }
    // Leaving the path out is told apart from giving a bad one, and each of the five routes must
    // do so.
    HttpReply missing = studio.get(studio.api(route));
    EXPECT_EQ(error_of(missing), "no path given") << route;
  }
  // A link inside the workspace that leads out is refused too.
  std::filesystem::create_symlink(studio.scratch().file("outside.txt"), studio.workspace() + "/link.txt");
  // The text "link.txt" looks harmless, so a check of the spelling alone would let it through; the
  // refusal depends on resolving the link.
  EXPECT_EQ(error_of(studio.get(studio.api("bytes", "path=link.txt"))), "the path must stay inside the workspace");
  // A path that does not exist names itself.
  EXPECT_TRUE(error_of(studio.get(studio.api("record", "path=nope.txt"))).starts_with("nope.txt: "));
  // Supplying through a path outside is refused the same way.
  HttpReply supply = studio.post(studio.api("supply", "path=..%2Foutside.txt"), R"({"slot":"note","value":"x"})");
  // The %2F in the query decodes to a slash, so the check has to work on the decoded path.
  EXPECT_EQ(error_of(supply), "the path must stay inside the workspace");
}

TEST(ApiRequests, RoutesAnswerTheirViews) {
  TestStudio studio("views");
  // The file holds "hello, studio" and a line feed, 14 bytes. Offset 7 skips "hello, " and the
  // next 6 bytes are "studio".
  HttpReply bytes = studio.get(studio.api("bytes", "path=hello.txt&offset=7&len=6"));
  ASSERT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, "studio");
  EXPECT_EQ(bytes.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.header("Cache-Control"), "no-store");
  // A negative offset and a length that is no number are not errors: they are passed over and the
  // whole file comes back. By contrast, a length of 0 is taken literally, and an offset past the
  // end gives an empty body.
  EXPECT_EQ(studio.get(studio.api("bytes", "path=hello.txt&offset=-1&len=abc")).body, "hello, studio\n");
  EXPECT_EQ(studio.get(studio.api("bytes", "path=hello.txt&len=0")).body, "");
  EXPECT_EQ(studio.get(studio.api("bytes", "path=hello.txt&offset=100")).body, "");

  HttpReply record = studio.get(studio.api("record", "path=hello.txt"));
  ASSERT_EQ(record.status, 200) << record.body;
  expect_json_headers(record, "record");
  auto rec = core::parse_json(record.body);
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["file"]["path"], "hello.txt");
  // The digest is worked out here from the known contents, so it checks the bytes the server read
  // and not just the form of the answer.
  EXPECT_EQ((*rec)["sha256"], core::sha256_hex("hello, studio\n"));

  // The path may also come in the body of a POST, the query's winning.
  HttpReply supplied = studio.post(studio.api("supply"), R"({"path":"hello.txt","slot":"note","value":"seen"})");
  ASSERT_EQ(supplied.status, 200) << supplied.body;
  EXPECT_EQ(supplied.body, R"({"ok":true})");
  // The record is fetched again because the earlier copy predates the supplied value; that value
  // must show up as the last run, under the reader "user".
  rec = core::parse_json(studio.get(studio.api("record", "path=hello.txt")).body);
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["runs"].back()["reader"], "user");

  HttpReply structure = studio.get(studio.api("structure", "path=hello.txt"));
  EXPECT_EQ(structure.status, 200) << structure.body;
  HttpReply series = studio.get(studio.api("series", "path=hello.txt"));
  EXPECT_EQ(series.body, R"({"channels":{},"fixes":[]})");
  // Schemas and projections are both empty as long as the workspace has no schema files, so these
  // checks must stay ahead of the starters request below.
  EXPECT_EQ(studio.get(studio.api("schemas")).body, "[]");
  EXPECT_EQ(studio.get(studio.api("projection", "path=hello.txt")).body, "[]");

  HttpReply starters = studio.post(studio.api("starters"), "");
  ASSERT_EQ(starters.status, 200) << starters.body;
  auto written = core::parse_json(starters.body);
  ASSERT_TRUE(written && (*written)["written"].is_array());
  // Only asks for a non-empty list, leaving open how many starters are offered. The repeated
  // request must then list none, since the files are already there.
  EXPECT_FALSE((*written)["written"].empty());
  EXPECT_EQ(studio.post(studio.api("starters"), "").body, R"({"written":[]})");
}

TEST(ApiRequests, AboutCatalogueAndFolders) {
  TestStudio studio("about");
  HttpReply about = studio.get("/api/about");
  ASSERT_EQ(about.status, 200);
  // Members come in alphabetical order.
  const std::vector<std::string> members = {"\"edition\":", "\"pid\":", "\"product\":",
                                            "\"readers\":", "\"tools\":",  "\"version\":\"0.1.0\""};
  // Searching the raw text from the previous hit onwards checks the order of the members; a member
  // that comes too early is not found again. Parsing first would lose sight of that order.
  size_t at = 0;
  for (const auto& m : members) {
    size_t found = about.body.find(m, at);
    ASSERT_NE(found, std::string::npos) << m << " in " << about.body;
    at = found;
  }
  auto parsed = core::parse_json(about.body);
  ASSERT_TRUE(parsed);
  // The server runs inside the test process, so both share one process id.
  EXPECT_EQ((*parsed)["pid"], ::getpid());
  EXPECT_EQ((*parsed)["readers"].back()["id"], "user");
  EXPECT_TRUE((*parsed)["tools"].contains("pelk"));
  EXPECT_TRUE((*parsed)["tools"].contains("ffmpeg"));

  auto catalogue = core::parse_json(studio.get("/api/catalogue").body);
  ASSERT_TRUE(catalogue && (*catalogue)["readers"].is_array());
  // The catalogue and the about answer must agree on the number of readers, and both end with
  // "user".
  EXPECT_EQ((*catalogue)["readers"].size(), (*parsed)["readers"].size());
  EXPECT_EQ((*catalogue)["readers"].back()["id"], "user");

  auto folders = core::parse_json(studio.get("/api/folders").body);
  ASSERT_TRUE(folders);
  EXPECT_EQ((*folders)["folders"], core::Json::array({studio.workspace()}));
  EXPECT_EQ((*folders)["last"], studio.workspace());

  // Removing answers the list itself; the workspace is then refused.
  HttpReply removed = studio.post("/api/folders/remove", core::write_json(core::Json{{"path", studio.workspace()}}));
  ASSERT_EQ(removed.status, 200);
  // With its only folder gone, the list has no last entry either, and that is given as null
  // instead of being left out.
  EXPECT_EQ(removed.body, R"({"folders":[],"last":null})");
  EXPECT_EQ(error_of(studio.get(studio.api("files"))), studio.workspace() + " is not on the folder list");
  // Unlike adding, removing with an empty body is not an error.
  EXPECT_EQ(studio.post("/api/folders/remove", "").status, 200);

  // Browsing does not depend on the folder list, which is empty by now; it takes any existing
  // directory and answers with its canonical path. A missing one gives 400.
  HttpReply browse = studio.get("/api/browse?path=" + query_encode(studio.scratch().path()));
  ASSERT_EQ(browse.status, 200);
  auto listing = core::parse_json(browse.body);
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["path"], *platform::canonical_path(studio.scratch().path()));
  EXPECT_EQ(studio.get("/api/browse?path=" + query_encode(studio.scratch().file("missing"))).status, 400);

  HttpReply update = studio.post("/api/update/check", R"({"source":""})");
  ASSERT_EQ(update.status, 200);
  auto result = core::parse_json(update.body);
  ASSERT_TRUE(result);
  // Having no source to ask is reported inside a normal 200 answer, so a caller must look at the
  // error member and not only at the status.
  EXPECT_EQ((*result)["error"], "this edition names no update source");
  EXPECT_EQ((*result)["newer"], false);
}

}  // namespace
}  // namespace orv::studio
