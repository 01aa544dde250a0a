/*
 * Decides what a request gets: paths under the API prefix pass a token check and the route table,
 * while all others are answered from the embedded assets without a token. A request enters through
 * handle_request_head, which answers at once unless it is an API POST with the right token; for
 * that one the server reads the body and calls handle_request. The token is tested again in
 * answer_api, which is the check that guards the routes, the earlier one only deciding whether a
 * body is read.
 */
#include "studio/server/request_handler.hpp"

#include <openssl/crypto.h>

#include "core/ascii.hpp"
#include "studio/edition/version.hpp"
#include "studio/server/routes.hpp"
#include "studio/server/web_assets.hpp"

namespace orv::studio {

namespace {

HttpResponse answer_api(const HttpRequestHead& head, std::string_view path, std::string_view body,
                        ServerState& state) {
  auto query = target_query(head.target);
  const QueryPairs pairs = query ? split_query(*query) : QueryPairs{};
  // Comes before the route is looked up, so without the token an existing API name and an unknown
  // one give the same 401.
  if (!request_has_token(head, pairs, state.token)) return error_response(401, kBadToken);

  const core::Json body_json = head.method == "POST" ? parse_request_body(body) : core::Json(nullptr);
  const std::string_view route = api_route_of(path);
  // Method and name have to match together: GET quit is a 404 just like an unknown name.
  const ApiRoute* found = find_api_route(head.method, route);
  if (!found) return error_response(404, "no such API: " + std::string(route));

  // The context only views the pairs, the body and the headers. They last until this function
  // returns, so a route must not keep the context for a stream or for after_sent.
  core::Result<HttpResponse> answer = call_api_route(*found, RequestContext{pairs, body_json, &state, head.headers}, state);
  // An error from a route becomes a 400. A route that needs another status builds the whole answer
  // itself, as the raw route does.
  if (!answer) return error_response(400, answer.error());
  return std::move(*answer);
}

}  // namespace

HttpHeader make_header(std::string_view name, std::string_view value) {
  return HttpHeader{std::string(name), std::string(value)};
}

HttpResponse json_response(unsigned status, const core::Json& value) {
  HttpResponse response;
  response.status = status;
  response.headers = {make_header("Content-Type", "application/json; charset=utf-8"),
                      make_header("Cache-Control", "no-store")};
  response.body = core::write_json(value);
  return response;
}

HttpResponse error_response(unsigned status, std::string_view message) {
  core::Json value = core::Json::object();
  value["error"] = std::string(message);
  return json_response(status, value);
}

HttpResponse json_error_response(unsigned status, std::string_view message) { return error_response(status, message); }

core::Json studio_version_value() { return std::string(program_version); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The length of a token is no secret; its bytes are.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A wrong header does not refuse the request by itself: the other header lines are still compared,
// and then the query's t. The query form serves image and media elements, which cannot send a
// header of their own.
bool request_has_token(const HttpRequestHead& head, const QueryPairs& pairs, std::string_view token) {
  bool passed = false;
  for (const auto& header : head.headers)
    if (core::equals_ignoring_ascii_case(header.name, kTokenHeader) && constant_time_equal(header.value, token))
      passed = true;
  if (passed) return true;
  auto t = query_param(pairs, "t");
  return t && constant_time_equal(*t, token);
}

// Both "/api/ping" and "/api//api/ping" end up as "ping".
std::string_view api_route_of(std::string_view path) {
  while (path.starts_with(kApiPrefix)) path.remove_prefix(kApiPrefix.size());
  return path;
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> target_query(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  // A target that ends in '?' has an empty query, which is not the same as none.
  return target.substr(q + 1);
}

// Leading slashes are dropped, so "/app.js" and "//app.js" name one asset. The body is only a view
// of the bytes, so assets and the fallback page have to last as long as the program.
HttpResponse serve_static_asset(std::string_view path) {
  std::string_view name = path;
  if (path == "/") {
    name = "index.html";
  } else {
    while (name.starts_with('/')) name.remove_prefix(1);
  }
  HttpResponse response;
  if (const WebAsset* asset = find_web_asset(name)) {
    response.headers = {make_header("Content-Type", media_type_for_asset(asset->name))};
    if (name == "index.html") response.headers.push_back(make_header("Content-Security-Policy", kPagePolicy));
    response.static_body = asset->bytes;
    return response;
  }
  if (name == "index.html") {
    response.headers = {make_header("Content-Type", "text/html; charset=utf-8"),
                        make_header("Content-Security-Policy", kPagePolicy)};
    response.static_body = fallback_page();
    return response;
  }
  response.status = 404;
  response.static_body = std::string_view("not found");
  return response;
}

std::optional<HttpResponse> handle_request_head(const HttpRequestHead& head, ServerState& state) {
  const std::string_view path = target_path(head.target);
  if (!path.starts_with(kApiPrefix)) return serve_static_asset(path);
  if (head.method == "POST") {
    auto query = target_query(head.target);
    const QueryPairs pairs = query ? split_query(*query) : QueryPairs{};
    // The body is read only for a request that may use it.
    if (request_has_token(head, pairs, state.token)) return std::nullopt;
  }
  // An API POST gets here only with a missing or wrong token, which answer_api turns into a 401
  // before it looks at the body. For other methods the body is not parsed, so an empty one will
  // do.
  return handle_request(head, std::string_view{}, state);
}

HttpResponse handle_request(const HttpRequestHead& head, std::string_view body, ServerState& state) {
  const std::string_view path = target_path(head.target);
  if (!path.starts_with(kApiPrefix)) return serve_static_asset(path);
  return answer_api(head, path, body, state);
}

HttpHandler make_request_handler(SharedServerState state) {
  HttpHandler handler;
  // Each step captures its own share of the state, which keeps the state alive for as long as the
  // server holds the handler.
  handler.on_head = [state](const HttpRequestHead& head) { return handle_request_head(head, *state); };
  handler.on_body = [state](const HttpRequestHead& head, std::string body) {
    return handle_request(head, body, *state);
  };
  return handler;
}

}  // namespace orv::studio
