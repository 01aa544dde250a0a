/*
 * Maps an API method and name to a function and turns what that function gives into an answer. The
 * request handler finds a row of kRoutes with find_api_route and runs it with call_api_route,
 * which fills in the workspace first for rows that ask for it. A typical route then reads its
 * parameters, calls the reader, workspace or export code, and either passes the error text up or
 * wraps the value with json_ok. What requests have in common, such as the folder list and the
 * reader registry, is reached through ServerState.
 */
#include "studio/server/routes.hpp"

#include <cstdlib>
#include <limits>

#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/export/catalogue_json.hpp"
#include "studio/export/catalogue_linkml.hpp"
#include "studio/export/prov_trig.hpp"
#include "studio/export/records_json.hpp"
#include "studio/readers/registry.hpp"
#include "studio/schemas/projection.hpp"
#include "studio/schemas/schema.hpp"
#include "studio/schemas/schema_files.hpp"
#include "studio/schemas/starters.hpp"
#include "studio/server/config_folder.hpp"
#include "studio/server/folder_browser.hpp"
#include "studio/server/quit_signals.hpp"
#include "studio/server/raw_route.hpp"
#include "studio/server/request_handler.hpp"
#include "studio/update/update_check.hpp"
#include "studio/workspace/bytes_view.hpp"
#include "studio/workspace/record.hpp"
#include "studio/workspace/record_json.hpp"
#include "studio/workspace/series_view.hpp"
#include "studio/workspace/structure_view.hpp"
#include "studio/workspace/supplied_store.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

namespace {

using core::Json;
using core::Result;

// Used by the bytes route when len is missing or is not a number.
constexpr uint64_t kDefaultBytesLength = 4096;

Json ok_json() {
  Json out = Json::object();
  out["ok"] = true;
  return out;
}

Result<HttpResponse> json_ok(const Json& value) { return json_response(200, value); }

// A download: the body with its type and file name, and no Cache-Control.
HttpResponse attachment(std::string body, std::string_view content_type, std::string_view file_name) {
  // The file name is put between the quotes as it is, so callers have to pass one without quotes
  // or backslashes, as the fixed names in the routes below are.
  HttpResponse answer;
  answer.headers = {make_header("Content-Type", content_type),
                    make_header("Content-Disposition", "attachment; filename=\"" + std::string(file_name) + "\"")};
  answer.body = std::move(body);
  return answer;
}

// ---- the process and the application ----

Result<HttpResponse> route_ping(const RequestContext&, ServerState&) {
  // Touches neither the request nor the state, so it answers without waiting on a folder or a
  // reader.
  Json out = Json::object();
  out["ok"] = true;
  out["version"] = studio_version_value();
  return json_ok(out);
}

Result<HttpResponse> route_about(const RequestContext&, ServerState& state) { return json_ok(about_json(state)); }

Result<HttpResponse> route_quit(const RequestContext&, ServerState&) {
  HttpResponse answer = json_response(200, ok_json());
  // Quitting has to wait for the answer: end_studio does not return, so calling it here would end
  // the process before the browser heard anything.
  answer.after_sent = [] { quit_after_answer(); };
  return answer;
}

// ---- a workspace's files, records and views ----

Result<HttpResponse> route_files(const RequestContext& request, ServerState&) {
  // The workspace can be used without a check, here and in the other routes marked for one,
  // because call_api_route does not call them unless it has been resolved.
  auto files = folder_files(request.workspace);
  if (!files) return core::err(files.error());
  return json_ok(files_to_json(*files));
}

Result<HttpResponse> route_record(const RequestContext& request, ServerState& state) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  auto record = assemble_record(state.registry, request.workspace, *path, false);
  if (!record) return core::err(record.error());
  return json_ok(record_to_json(*record));
}

Result<HttpResponse> route_structure(const RequestContext& request, ServerState& state) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  auto structure = structure_view(*state.registry, request.workspace, *path);
  if (!structure) return core::err(structure.error());
  // The first star opens the result, the second the handle to the structure inside it.
  return json_ok(structure_to_json(**structure));
}

Result<HttpResponse> route_series(const RequestContext& request, ServerState&) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  auto series = activity_series(request.workspace, *path);
  if (!series) return core::err(series.error());
  return json_ok(*series);
}

Result<HttpResponse> route_bytes(const RequestContext& request, ServerState&) {
  // A number that is missing or cannot be read falls back without an error: len=abc asks for 4096
  // bytes, just as no len does.
  auto number = [&](std::string_view name, uint64_t fallback) {
    auto text = query_param(request.pairs, name);
    if (!text) return fallback;
    return parse_unsigned_param(*text).value_or(fallback);
  };
  const uint64_t offset = number("offset", 0);
  const uint64_t length = number("len", kDefaultBytesLength);
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  auto bytes = read_file_bytes(request.workspace, *path, offset, length);
  if (!bytes) return core::err(bytes.error());
  HttpResponse answer;
  answer.headers = {make_header("Content-Type", "application/octet-stream"),
                    make_header("Cache-Control", "no-store")};
  // These bytes are held in memory until they are sent, unlike those of the raw route, which
  // streams its file.
  answer.body = std::move(*bytes);
  return answer;
}

Result<HttpResponse> route_projection(const RequestContext& request, ServerState& state) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  auto record = assemble_record(state.registry, request.workspace, *path, false);
  if (!record) return core::err(record.error());
  // Schemas are looked for only once the record stands, so a bad path is reported without that
  // search.
  const std::vector<Schema> schemas = find_folder_schemas(state.registry->readers, request.workspace);
  return json_ok(projection_to_json(project_record(record->runs, schemas)));
}

Result<HttpResponse> route_schemas(const RequestContext& request, ServerState& state) {
  return json_ok(schemas_to_json(find_folder_schemas(state.registry->readers, request.workspace)));
}

Result<HttpResponse> route_supply(const RequestContext& request, ServerState& state) {
  // Reading the request fails only for a missing path. A missing slot or value gets through as
  // empty text, and it is then up to supply_value to accept or refuse it.
  auto supply = supply_request_of(request);
  if (!supply) return core::err(supply.error());
  auto done = supply_value(*supply, *state.registry, request.workspace);
  if (!done) return core::err(done.error());
  return json_ok(ok_json());
}

Result<HttpResponse> route_unsupply(const RequestContext& request, ServerState& state) {
  auto unsupply = unsupply_request_of(request);
  if (!unsupply) return core::err(unsupply.error());
  auto done = unsupply_value(*unsupply, *state.registry, request.workspace);
  if (!done) return core::err(done.error());
  return json_ok(ok_json());
}

Result<HttpResponse> route_starters(const RequestContext& request, ServerState&) {
  auto written = write_starter_schemas(request.workspace);
  if (!written) return core::err(written.error());
  Json out = Json::object();
  out["written"] = strings_to_json_array(*written);
  return json_ok(out);
}

// ---- folders, catalogue and updates ----

Result<HttpResponse> route_folders(const RequestContext&, ServerState& state) {
  return json_ok(state.folders.to_json());
}

Result<HttpResponse> route_folders_add(const RequestContext& request, ServerState& state) {
  auto added = state.folders.add_from_body(request.body);
  if (!added) return core::err(added.error());
  return json_ok(*added);
}

Result<HttpResponse> route_folders_remove(const RequestContext& request, ServerState& state) {
  // Unlike adding, removing has no error to pass on: what it gives is the answer.
  return json_ok(state.folders.remove_from_body(request.body));
}

Result<HttpResponse> route_browse(const RequestContext& request, ServerState&) {
  // The optional is handed on unopened, so that no path and an empty path stay two different
  // requests.
  auto listing = browse_folders(query_param(request.pairs, "path"));
  if (!listing) return core::err(listing.error());
  return json_ok(*listing);
}

Result<HttpResponse> route_catalogue(const RequestContext&, ServerState& state) {
  Json out = Json::object();
  out["readers"] = catalogue_to_json(reader_infos(*state.registry));
  return json_ok(out);
}

Result<HttpResponse> route_catalogue_yaml(const RequestContext&, ServerState& state) {
  return attachment(write_slot_catalogue_linkml(reader_infos(*state.registry), program_version, builtin_edition().id),
                    "application/yaml; charset=utf-8", "orvane-studio-slots.linkml.yaml");
}

// ---- exports of a workspace; slow readers are left to the background ----

Result<HttpResponse> route_export_prov(const RequestContext& request, ServerState& state) {
  // One record or a whole folder's go into the same list, so the writer has a single case to
  // handle. An empty path= in the query still counts as one path, not as the whole folder.
  std::vector<Record> records;
  // The path comes from the query alone: a body member does not narrow the export.
  if (auto path = query_param(request.pairs, "path")) {
    auto record = assemble_record(state.registry, request.workspace, *path, false);
    if (!record) return core::err(record.error());
    records.push_back(std::move(*record));
  } else {
    auto all = assemble_folder_records(state.registry, request.workspace);
    if (!all) return core::err(all.error());
    records = std::move(*all);
  }
  return attachment(write_prov_trig(records), "application/trig; charset=utf-8", "provenance.trig");
}

Result<HttpResponse> route_export_records(const RequestContext& request, ServerState& state) {
  auto records = assemble_folder_records(state.registry, request.workspace);
  if (!records) return core::err(records.error());
  // Building this document can fail, unlike the provenance text above, so its error is passed up
  // before any download is made.
  auto document = records_document(*records);
  if (!document) return core::err(document.error());
  return attachment(std::move(*document), "application/json", "records.json");
}

Result<HttpResponse> route_update_check(const RequestContext& request, ServerState&) {
  // A failed check is told inside the result, never by the status.
  return json_ok(update_result_to_json(check_for_update(body_string_field(request.body, "source"))));
}

// A row ending in true has its workspace resolved before its function runs; raw does that itself.
// Names are compared whole with what api_route_of leaves, inner slashes included. The first match
// wins, so a second row with the same method and name would never be reached. A route that reads
// body members has to be a POST, since for other methods the body is null.
constexpr ApiRoute kRoutes[] = {
    {"GET", "ping", &route_ping},
    {"GET", "about", &route_about},
    {"GET", "files", &route_files, true},
    {"GET", "record", &route_record, true},
    {"GET", "structure", &route_structure, true},
    {"GET", "series", &route_series, true},
    {"GET", "bytes", &route_bytes, true},
    {"GET", "projection", &route_projection, true},
    {"GET", "schemas", &route_schemas, true},
    {"POST", "quit", &route_quit},
    {"POST", "supply", &route_supply, true},
    {"POST", "unsupply", &route_unsupply, true},
    {"POST", "starters", &route_starters, true},
    {"GET", "folders", &route_folders},
    {"GET", "browse", &route_browse},
    {"GET", "catalogue", &route_catalogue},
    {"GET", "catalogue.yaml", &route_catalogue_yaml},
    {"GET", "export/prov.trig", &route_export_prov, true},
    {"GET", "export/records.json", &route_export_records, true},
    {"GET", "raw", &serve_raw_file},
    {"POST", "folders/add", &route_folders_add},
    {"POST", "folders/remove", &route_folders_remove},
    {"POST", "update/check", &route_update_check},
};

}  // namespace


// The context is taken by value, so the workspace can be filled in without changing the caller's.
// If it cannot be resolved, the route's function is not run at all.
core::Result<HttpResponse> call_api_route(const ApiRoute& route, RequestContext request, ServerState& state) {
  if (route.on_workspace) {
    auto ws = resolve_workspace(request);
    if (!ws) return core::err(ws.error());
    request.workspace = std::move(*ws);
  }
  return route.handler(request, state);
}

namespace {

// Makes a note or a name sent as "" count as not given, so the code behind it has one form of
// absence to handle.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// The path may come from the query or the body, but the other fields are read from the body alone.
// A field that is there but is not a string counts as missing.
Result<SupplyRequest> supply_request_of(const RequestContext& request) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  return SupplyRequest{std::move(*path), body_string_field(request.body, "slot").value_or(""),
                       body_string_field(request.body, "value").value_or(""),
                       non_empty(body_string_field(request.body, "note")),
                       non_empty(body_string_field(request.body, "who"))};
}

Result<UnsupplyRequest> unsupply_request_of(const RequestContext& request) {
  auto path = path_param(request);
  if (!path) return core::err(path.error());
  // The -1 stands for no usable time. It stays when "at" is missing, is text or a fraction, or is
  // too large for a signed 64-bit number.
  UnsupplyRequest out{std::move(*path), body_string_field(request.body, "slot").value_or(""), -1};
  if (request.body.is_object()) {
    auto it = request.body.find("at");
    if (it != request.body.end()) {
      // A negative number is stored signed and taken as it is. One stored unsigned is converted
      // only if it fits: 9223372036854775807 passes, while 9223372036854775808 would turn negative
      // in the cast and leaves -1 instead.
      if (it->is_number_integer() && !it->is_number_unsigned())
        out.at_ms = it->get<int64_t>();
      else if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
        out.at_ms = static_cast<int64_t>(it->get<uint64_t>());
    }
  }
  return out;
}

// Method and name are matched exactly, case included. The pointer leads into the constant table,
// so it stays valid for the whole run; null means there is no such route.
const ApiRoute* find_api_route(std::string_view method, std::string_view name) {
  for (const ApiRoute& route : kRoutes)
    if (route.method == method && route.name == name) return &route;
  return nullptr;
}

// A ws in the query wins over one in the body, even when it is empty or not on the list; the body
// is not tried after it. Being on the folder list is what admits a folder, so routes have to take
// their workspace from here and not straight from the parameter. A context without a state refuses
// each name.
Result<std::string> resolve_workspace(const RequestContext& request) {
  std::optional<std::string> candidate = query_param(request.pairs, "ws");
  if (!candidate) candidate = body_string_field(request.body, "ws");
  if (!candidate) return core::err(std::string(kNoWorkspaceGiven));
  if (!request.state || !request.state->folders.contains(*candidate))
    return core::err(*candidate + " is not on the folder list");
  return std::move(*candidate);
}

// A tool that was not found is written as null, so its key is still there for the page to read.
Json tool_path_value(const std::optional<FoundTool>& tool) {
  if (!tool) return nullptr;
  return tool->path;
}

Json readers_to_json(std::span<const ReaderInfo* const> readers) {
  std::vector<Json> values;
  for (const ReaderInfo* info : readers) {
    // Null entries are passed over, so the array can be shorter than the span.
    if (!info) continue;
    Json one = Json::object();
    one["id"] = info->id;
    one["label"] = info->label;
    one["version"] = info->version;
    values.push_back(std::move(one));
  }
  return values_to_json_array(std::move(values));
}

// The array is made before the loop, so an empty list comes out as [] and not as null. The values
// are moved out of the vector, which is why it is taken by value.
Json values_to_json_array(std::vector<Json> values) {
  Json out = Json::array();
  for (auto& v : values) out.push_back(std::move(v));
  return out;
}

Json about_json(const ServerState& state) {
  const Edition& edition = builtin_edition();
  Json tools = Json::object();
  tools["ffmpeg"] = tool_path_value(state.registry->tools.ffmpeg);
  tools["pelk"] = tool_path_value(state.registry->tools.pelk);
  Json out = Json::object();
  out["edition"] = edition_to_json(edition);
  out["pid"] = platform::process_id();
  out["product"] = edition.name;
  out["readers"] = readers_to_json(reader_infos(*state.registry));
  out["tools"] = std::move(tools);
  out["version"] = studio_version_value();
  return out;
}

// Runs on the connection's thread once the answer has been handed over. The 150 ms give those
// bytes time to leave, since the process then ends without closing anything in order.
void quit_after_answer() { end_studio("quit from the interface", 150); }

}  // namespace orv::studio
