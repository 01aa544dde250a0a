#pragma once
// The JSON API's fixed table of routes, each bound to one method, and the small
// builders their answers share.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/readers/reader.hpp"
#include "studio/readers/tools.hpp"
#include "studio/server/http_server.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/server_state.hpp"
#include "studio/workspace/supplied_store.hpp"

namespace orv::studio {

using RouteHandler = core::Result<HttpResponse> (*)(const RequestContext& request, ServerState& state);

struct ApiRoute {
  std::string_view method;  // "GET" or "POST"
  std::string_view name;    // the path after "/api/"
  RouteHandler handler;
  bool on_workspace = false;  // resolve_workspace first; its error is the route's answer
};

// The route of exactly this method and name (case counts), or none.
const ApiRoute* find_api_route(std::string_view method, std::string_view name);
// Runs the route: for a route on a workspace, resolve_workspace first, and the
// folder it gives in request.workspace.
core::Result<HttpResponse> call_api_route(const ApiRoute& route, RequestContext request, ServerState& state);

// What the supply and unsupply routes take from a request: path_param, then
// the body's members slot, value, note and who (empty note and who count as
// absent), or slot and `at` (an integer within 64 bits). Error: "no path given".
core::Result<SupplyRequest> supply_request_of(const RequestContext& request);
core::Result<UnsupplyRequest> unsupply_request_of(const RequestContext& request);

// The request's `ws`: the first query pair named ws (even when empty), else the
// body's text member ws; it must equal an entry of the folder list byte for
// byte. Errors: "no workspace given", "{} is not on the folder list".
core::Result<std::string> resolve_workspace(const RequestContext& request);

// The about answer: edition, pid, product, readers, tools, version.
core::Json about_json(const ServerState& state);
// {id, label, version} for each reader.
core::Json readers_to_json(std::span<const ReaderInfo* const> readers);
// The tool's path as text, or null when it was not found.
core::Json tool_path_value(const std::optional<FoundTool>& tool);
core::Json values_to_json_array(std::vector<core::Json> values);

// What the quit route does once its answer is out: the log line, the instance
// file removed when it names this process, a short pause, and the end.
[[noreturn]] void quit_after_answer();

}  // namespace orv::studio
