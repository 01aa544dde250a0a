#pragma once
// Taking one request apart: the embedded web interface for every path outside
// "/api/", and for the API the query, the access token, the POST body and the
// route, with the answers and errors every route shares.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "studio/server/http_server.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/server_state.hpp"

namespace orv::studio {

inline constexpr std::string_view kApiPrefix = "/api/";
inline constexpr std::string_view kTokenHeader = "X-Studio-Token";
inline constexpr std::string_view kBadToken = "the token is missing or wrong; open the studio from its program";
// The page's policy: nothing but its own scripts, styles and media; images may
// also be data: and blob: addresses (charts drawn in the page).
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' data: blob:; media-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

HttpHeader make_header(std::string_view name, std::string_view value);
// Compact JSON, members in byte order of their names, with the API's
// Content-Type and "Cache-Control: no-store".
HttpResponse json_response(unsigned status, const core::Json& value);
// {"error": message}.
HttpResponse error_response(unsigned status, std::string_view message);
HttpResponse json_error_response(unsigned status, std::string_view message);
// The version of this build as a JSON text.
core::Json studio_version_value();

// Equal texts, compared in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);
// Any X-Studio-Token header (name in any case) equal to the token, else the
// first query pair named "t".
bool request_has_token(const HttpRequestHead& head, const QueryPairs& pairs, std::string_view token);

// The path with "/api/" taken off its front again and again.
std::string_view api_route_of(std::string_view path);
// The path and the query of a request target: split at the first '?'.
std::string_view target_path(std::string_view target);
std::optional<std::string_view> target_query(std::string_view target);

// A static path: the asset of that name ("/" is index.html), the fallback page
// for a missing index.html, else 404 "not found".
HttpResponse serve_static_asset(std::string_view path);

// The first step: the answer when none needs the body (static paths, a refused
// token, every API method but POST); none when a POST body is to be read.
std::optional<HttpResponse> handle_request_head(const HttpRequestHead& head, ServerState& state);
// The whole request, with the first kMaxRequestBody bytes of its body.
HttpResponse handle_request(const HttpRequestHead& head, std::string_view body, ServerState& state);

// The server's handler over a share of the state.
HttpHandler make_request_handler(SharedServerState state);

}  // namespace orv::studio
