#pragma once
// What a route is given to read a request: its query pairs and JSON body, and
// the helpers that find parameters in them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/server/http_server.hpp"

namespace orv::studio {

struct ServerState;  // the server's shared state, defined with the server

// One query parameter: name and value, both decoded.
using QueryPair = std::pair<std::string, std::string>;
using QueryPairs = std::vector<QueryPair>;

// A view of one request's parameters; owns nothing, so the pairs, the body and
// the state must outlive it.
struct RequestContext {
  std::span<const QueryPair> pairs;  // in the query's order
  const core::Json& body;            // the parsed POST body, or null
  const ServerState* state = nullptr;
  std::span<const HttpHeader> headers = {};  // the request's header lines, in order
  std::string workspace = {};  // for routes on a workspace: its folder, resolved before the route runs
};

// At most this much of a POST body is read.
inline constexpr size_t kMaxRequestBody = size_t{1} << 20;

// '+' becomes a blank, '%' and two hex digits the byte they spell; any other
// byte, a lone '%' included, stays. The bytes are then read as UTF-8 with each
// invalid sequence replaced by U+FFFD.
std::string decode_query_component(std::string_view bytes);

// The next (name, value) pair of the query under the cursor, which it advances;
// empty pieces between '&' are skipped; nothing once the query is used up.
std::optional<QueryPair> next_query_pair(std::string_view& cursor);
// Every pair of the query (the text after '?'), in order.
QueryPairs split_query(std::string_view query);

// The value of the first pair named `name`; later pairs of that name are ignored.
std::optional<std::string> query_param(std::span<const QueryPair> pairs, std::string_view name);

// The body member's text when the body is an object and the member a string.
std::optional<std::string> body_string_field(const core::Json& body, std::string_view name);

// The first query pair named "path" (even when empty), else the body's string
// member "path"; otherwise "no path given".
core::Result<std::string> path_param(const RequestContext& request);

// Keeps the first kMaxRequestBody bytes of a body arriving in pieces.
void append_request_body(std::string& kept, std::string_view chunk);

// The texts of resolve_workspace, which comes with the folder list.
inline constexpr std::string_view kNoWorkspaceGiven = "no workspace given";
inline constexpr std::string_view kNotOnFolderList = "{} is not on the folder list";

// The body as JSON: null when it is empty, not UTF-8, or not one JSON document
// with nothing but blanks, tabs, line feeds and carriage returns around it.
core::Json parse_request_body(std::string_view text);

}  // namespace orv::studio
