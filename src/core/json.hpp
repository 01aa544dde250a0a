#pragma once
// The one JSON writer of the system: every JSON text leaves through here so that
// numbers and strings follow one rule everywhere.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/number_text.hpp"
#include "core/result.hpp"

namespace orv::core {

using Json = nlohmann::json;               // objects sorted by member name
using OrderedJson = nlohmann::ordered_json;  // objects in insertion order

// Compact form: no blanks at all.
std::string write_json(const Json& value);
std::string write_json(const OrderedJson& value);
// Pretty form: two-space indent, "key": value, empty arrays/objects as [] / {}.
std::string write_json_pretty(const Json& value);
std::string write_json_pretty(const OrderedJson& value);

// A number for a value tree: one that is not finite becomes null in the tree itself, so a
// reader of the tree sees what a reader of the text would.
Json number_or_null(double x);

// Appends a JSON string literal (with quotes); invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

struct StrictJsonOptions {
  bool refuse_bom = true;
  bool refuse_duplicate_members = true;
};
// Reads JSON text refusing a byte-order mark and duplicate object members.
// Errors: "a byte-order mark is not allowed", "duplicate member `x`", or the
// parser's message.
Result<OrderedJson> parse_json_strict(std::string_view text, StrictJsonOptions options = {});
// Ordinary lenient read (duplicates: last wins), never throws.
Result<Json> parse_json(std::string_view text);

}  // namespace orv::core
