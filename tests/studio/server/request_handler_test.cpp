// The request handler's pieces without a socket: the route of a path, which
// requests have their body read, the workspace lookup and the static assets.
#include "studio/server/request_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/server/routes.hpp"
#include "studio/server/web_assets.hpp"

namespace orv::studio {
namespace {

// A fixed token of 32 letters and a fresh registry for each call keep the tests independent of
// each other; the folder list is the one part that varies.
SharedServerState make_state(Folders folders) {
  return std::make_shared<ServerState>(std::string(32, 'a'), std::make_shared<ReaderRegistry>(), std::move(folders));
}

TEST(RequestHandler, RouteIsThePathWithoutEveryLeadingApiPrefix) {
  // The prefix is "/api/" with both slashes, and it is removed as long as the rest starts with it.
  // "/api//api/ping" leaves "/api/ping" and then "ping", but "/api/api/ping" leaves "api/ping",
  // which has no leading slash and stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/record", "record"}, {"/api/", ""},           {"/api//api/ping", "ping"},
      {"/api/api/ping", "api/ping"}, {"/api/api//api/", "api//api/"}, {"/api/folders/add", "folders/add"},
      {"/api/ping/", "ping/"},
  };
  for (const auto& [path, route] : cases) EXPECT_EQ(api_route_of(path), route) << path;
  EXPECT_EQ(target_path("/api/x?ws=1?2"), "/api/x");
  EXPECT_EQ(target_query("/api/x?ws=1?2"), "ws=1?2");
  // No '?' gives no query, while a '?' with nothing behind it gives an empty one.
  EXPECT_FALSE(target_query("/api/x"));
  EXPECT_EQ(target_query("/api/x?"), "");
}

TEST(RequestHandler, OnlyAnAcceptedPostUnderApiHasItsBodyRead) {
  auto state = make_state({});
  const std::string token = state->token;
  struct Case {
    std::string method;
    std::string target;
    std::vector<HttpHeader> headers;
    bool reads_body;
    unsigned status;  // when answered at once
  };
  // The header name matches in either case, and the query parameter t serves as well as the
  // header. An unknown route such as "/api/nothing" still has its body read, so the head alone
  // does not settle that the route is missing. "/api" without the last slash gets 404 without a
  // token. Status 0 leaves the status unchecked: for the script it depends on whether the build
  // carries the asset.
  const std::vector<Case> cases = {
      {"POST", "/api/quit", {{"X-Studio-Token", token}}, true, 0},
      {"POST", "/api/quit?t=" + token, {}, true, 0},
      {"POST", "/api/nothing", {{"x-studio-token", token}}, true, 0},
      {"POST", "/api/quit", {}, false, 401},
      {"GET", "/api/ping", {{"X-Studio-Token", token}}, false, 200},
      {"PUT", "/api/ping", {{"X-Studio-Token", token}}, false, 404},
      {"POST", "/assets/studio.js", {}, false, 0},
      {"POST", "/api", {}, false, 404},
  };
  for (const auto& c : cases) {
    HttpRequestHead head{c.method, c.target, c.headers};
    auto answer = handle_request_head(head, *state);
    // An empty result means that the body must be read before the request can be answered; a
    // response means that the head was enough.
    EXPECT_EQ(!answer, c.reads_body) << c.method << " " << c.target;
    if (answer && c.status) { EXPECT_EQ(answer->status, c.status) << c.method << " " << c.target; }
  }
}

TEST(RequestHandler, WorkspaceMustBeOnTheListByteForByte) {
  auto state = make_state(Folders{{"/data/a", "/data/b c"}, "/data/a"});
  struct Case {
    QueryPairs pairs;
    core::Json body;
    std::string expected;  // the workspace, or the error
  };
  // The body is asked only when the query has no ws at all: an empty or unlisted one in the query
  // is refused even if the body names a listed folder. Of two ws pairs the first counts. Neither
  // letter case nor a trailing '/' is evened out, so "/data/a/" does not match "/data/a".
  const std::vector<Case> cases = {
      {{{"ws", "/data/a"}}, nullptr, "/data/a"},
      {{{"ws", "/data/A"}}, nullptr, "/data/A is not on the folder list"},
      {{{"ws", "/data/a/"}}, nullptr, "/data/a/ is not on the folder list"},
      {{}, core::Json{{"ws", "/data/b c"}}, "/data/b c"},
      {{{"ws", ""}}, core::Json{{"ws", "/data/a"}}, " is not on the folder list"},
      {{{"ws", "elsewhere"}}, core::Json{{"ws", "/data/a"}}, "elsewhere is not on the folder list"},
      {{{"ws", "/data/a"}, {"ws", "elsewhere"}}, nullptr, "/data/a"},
      {{}, core::Json{{"ws", 5}}, "no workspace given"},
      {{}, core::Json::array({"/data/a"}), "no workspace given"},
      {{{"WS", "/data/a"}}, nullptr, "no workspace given"},
      {{}, nullptr, "no workspace given"},
  };
  for (const auto& c : cases) {
    // The request holds a plain pointer, so the shared state has to outlive it.
    RequestContext request{c.pairs, c.body, state.get()};
    auto ws = resolve_workspace(request);
    EXPECT_EQ(ws ? *ws : ws.error(), c.expected) << core::write_json(c.body);
  }
}

TEST(RequestHandler, AnswersAreCompactJsonWithTheirHeaders) {
  // The keys go in as zeta, alpha and come out sorted, since the JSON object orders them by name.
  // The 'é' stays as UTF-8 and the '/' is not escaped.
  core::Json value = core::Json::object();
  value["zeta"] = 1;
  value["alpha"] = core::Json::array({1.5, "/é"});
  HttpResponse answer = json_response(200, value);
  EXPECT_EQ(answer.body, R"({"alpha":[1.5,"/é"],"zeta":1})");
  const std::vector<HttpHeader> headers = {{"Content-Type", "application/json; charset=utf-8"},
                                           {"Cache-Control", "no-store"}};
  EXPECT_EQ(answer.headers, headers);
  EXPECT_EQ(error_response(400, "no path given").body, R"({"error":"no path given"})");
  EXPECT_EQ(json_error_response(404, "x").status, 404u);
}

TEST(RequestHandler, StaticAssetsAndTheirMediaTypes) {
  // The text after the last dot decides: "a.tar.gz" is looked up as gz, which has no type of its
  // own and gets the general one, like a name without a dot.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"a.css", "text/css; charset=utf-8"},  {"b.js", "text/javascript; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"}, {"x.json", "application/json"},
      {"i.svg", "image/svg+xml"},            {"p.png", "image/png"},
      {"f.ico", "image/x-icon"},             {"w.woff2", "font/woff2"},
      {"noext", "application/octet-stream"}, {"a.tar.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(media_type_for_asset(name), type) << name;

  // Every built-in asset is served under its own name; index.html always is.
  for (const WebAsset& asset : web_assets()) {
    HttpResponse answer = serve_static_asset("/" + std::string(asset.name));
    EXPECT_EQ(answer.status, 200u) << asset.name;
    EXPECT_EQ(answer.body_bytes(), asset.bytes) << asset.name;
  }
  HttpResponse index = serve_static_asset("/");
  EXPECT_EQ(index.status, 200u);
  // The fallback page stands in only when the table has no index.html, so this comparison depends
  // on the build; the page's own text is checked in either case.
  if (!find_web_asset("index.html")) { EXPECT_EQ(index.body_bytes(), fallback_page()); }
  const std::string_view page = fallback_page();
  EXPECT_NE(page.find("<title>Orvane Studio</title>"), std::string_view::npos);
  EXPECT_NE(page.find("The interface is not built into this binary"), std::string_view::npos);
  EXPECT_NE(page.find("/api/"), std::string_view::npos);

  HttpResponse missing = serve_static_asset("/assets/none.css");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body_bytes(), "not found");
  EXPECT_TRUE(missing.headers.empty());
}

TEST(RequestHandler, TokensCompareWholeAndExactly) {
  // Length counts as well as content, so a token that merely begins with the right text is
  // refused.
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_FALSE(constant_time_equal("", "a"));
  EXPECT_TRUE(constant_time_equal("", ""));
  HttpRequestHead head{"GET", "/api/ping", {{"X-Studio-Token", "abc"}}};
  EXPECT_TRUE(request_has_token(head, {}, "abc"));
  // Header and query both carry "abc" here, so neither place may let it pass for "abd".
  EXPECT_FALSE(request_has_token(head, {{"t", "abc"}}, "abd"));
}

}  // namespace
}  // namespace orv::studio
