/*
 * Turns the query and the POST body into values a route can look up. The query is cut at '&' and
 * '=' before anything is decoded, so an encoded separator stays inside its name or value. Lookups
 * take the first match, and a body that cannot be used becomes JSON null, in which
 * body_string_field finds no member.
 */
#include "studio/server/request_context.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

namespace {

}  // namespace

std::string decode_query_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // An escape needs two bytes after the '%': "%41" becomes 'A', while in "a%4" the '%' and the 4
  // are both kept.
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && bytes.size() - i > 2 && core::hex_digit_value(bytes[i + 1]) >= 0 && core::hex_digit_value(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(core::hex_digit_value(bytes[i + 1]) * 16 + core::hex_digit_value(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return core::decode_utf8_lossy(out);
}

std::optional<QueryPair> next_query_pair(std::string_view& cursor) {
  while (!cursor.empty()) {
    size_t amp = cursor.find('&');
    std::string_view piece = cursor.substr(0, amp);
    cursor = amp == std::string_view::npos ? std::string_view{} : cursor.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' separates, so "a=b=c" is the name a with the value "b=c". A piece without
    // one is a name with an empty value.
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return QueryPair{decode_query_component(piece), std::string{}};
    return QueryPair{decode_query_component(piece.substr(0, eq)), decode_query_component(piece.substr(eq + 1))};
  }
  return std::nullopt;
}

QueryPairs split_query(std::string_view query) {
  QueryPairs pairs;
  while (auto pair = next_query_pair(query)) pairs.push_back(std::move(*pair));
  return pairs;
}

std::optional<std::string> query_param(std::span<const QueryPair> pairs, std::string_view name) {
  for (const auto& [n, v] : pairs)
    if (n == name) return v;
  return std::nullopt;
}

std::optional<std::string> body_string_field(const core::Json& body, std::string_view name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

core::Result<std::string> path_param(const RequestContext& request) {
  if (auto v = query_param(request.pairs, "path")) return std::move(*v);
  if (auto v = body_string_field(request.body, "path")) return std::move(*v);
  return core::err("no path given");
}

void append_request_body(std::string& kept, std::string_view chunk) {
  // Once the limit is reached later chunks are dropped, and the subtraction below cannot wrap.
  if (kept.size() >= kMaxRequestBody) return;
  size_t room = kMaxRequestBody - kept.size();
  kept.append(chunk.substr(0, room));
}

core::Json parse_request_body(std::string_view text) {
  if (text.empty() || !core::is_valid_utf8(text)) return nullptr;
  // The parser would skip a byte-order mark, which is no white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return nullptr;
  auto parsed = core::parse_json(text);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

}  // namespace orv::studio
