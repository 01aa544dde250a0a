/*
 * Writes JSON text from sorted or ordered values and parses it in a strict and a plain way. The
 * four write functions share the recursive write_value, where indent 0 means compact and 2 means
 * pretty, and keys and strings alike pass through append_json_string. parse_json_strict feeds the
 * library's SAX events to StrictHandler, which builds the ordered tree and can stop at a repeated
 * member. parse_json leaves the building to the library and reports failure with one fixed
 * message.
 */
#include "core/json.hpp"

#include <cmath>
#include <vector>

#include "core/utf8.hpp"

namespace orv::core {

// Appends the text with its surrounding quotes. ASCII is handled byte by byte, while anything from
// 0x80 up is decoded as a whole sequence, so broken UTF-8 does not reach the output.
void append_json_string(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      size_t start = pos;
      char32_t cp = next_code_point(text, pos);
      // U+FFFD comes back both for bytes that do not decode and for a genuine EF BF BD in the
      // text. The former are replaced by that character; the latter is copied like any other valid
      // sequence.
      if (cp == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text, start, pos - start);
      }
      // next_code_point has already moved pos past the sequence, so the single-byte path below
      // must not advance it again.
      continue;
    }
    ++pos;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

namespace {

template <class J>
void write_value(std::string& out, const J& v, int indent, int depth) {
  // Starts a line at nesting level d. With indent 2, the items of the outermost array get 2 spaces
  // and its closing bracket none.
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); return;
    case nlohmann::json::value_t::number_float: out += json_float_text(v.template get<double>()); return;
    case nlohmann::json::value_t::string: append_json_string(out, v.template get_ref<const std::string&>()); return;
    // JSON has no form for raw bytes, so null stands in and the output stays parseable.
    case nlohmann::json::value_t::binary: out += "null"; return;
    case nlohmann::json::value_t::array: {
      // An empty container stays on one line even in pretty output.
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(depth + 1);
        write_value(out, item, indent, depth + 1);
      }
      if (indent) newline(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(depth + 1);
        append_json_string(out, it.key());
        out += indent ? ": " : ":";
        write_value(out, it.value(), indent, depth + 1);
      }
      if (indent) newline(depth);
      out.push_back('}');
      return;
    }
  }
}

// Builds an ordered value from SAX events, refusing duplicate members.
class StrictHandler {
 public:
  // With refuse_duplicates off, a repeated member is assigned again in place(), so the last value
  // wins: {"a":1,"a":2} gives a = 2.
  explicit StrictHandler(bool refuse_duplicates) : refuse_duplicates_(refuse_duplicates) {}

  bool null() { return put(OrderedJson(nullptr)); }
  bool boolean(bool b) { return put(OrderedJson(b)); }
  bool number_integer(int64_t n) { return put(OrderedJson(n)); }
  bool number_unsigned(uint64_t n) { return put(OrderedJson(n)); }
  bool number_float(double d, const std::string&) { return put(OrderedJson(d)); }
  bool string(std::string& s) { return put(OrderedJson(std::move(s))); }
  bool binary(OrderedJson::binary_t&) { return put(OrderedJson(nullptr)); }
  bool start_object(size_t) {
    OrderedJson* slot = place(OrderedJson::object());
    stack_.push_back(slot);
    return true;
  }
  bool key(std::string& k) {
    // Key events come only inside an object, so the innermost open container is that object and
    // the stack is not empty.
    OrderedJson* obj = stack_.back();
    if (refuse_duplicates_ && obj->contains(k)) {
      error_ = "duplicate member `" + k + "`";
      // Returning false makes sax_parse stop and return false as well; error_ then carries the
      // reason to parse_json_strict.
      return false;
    }
    // Kept until the value arrives in the next event, when place() stores it under this name.
    key_ = k;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(size_t) {
    OrderedJson* slot = place(OrderedJson::array());
    stack_.push_back(slot);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // Keep our own frame: the library's prefix is "[json.exception.parse_error.101] ".
    auto p = error_.find("] ");
    if (p != std::string::npos) error_ = error_.substr(p + 2);
    (void)position;
    return false;
  }

  OrderedJson root;
  std::string error_;

 private:
  // Stores a value where the parse currently stands: as the root, at the end of an array or under
  // the pending key. The returned pointer refers to the stored element, not to v, so that a
  // container just opened can be pushed on the stack and filled in place.
  OrderedJson* place(OrderedJson v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    OrderedJson* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    (*top)[key_] = std::move(v);
    return &(*top)[key_];
  }
  bool put(OrderedJson v) {
    place(std::move(v));
    return true;
  }

  bool refuse_duplicates_;
  // The open containers, innermost last; empty means that the next value is the root. The pointers
  // stay valid because a parent receives nothing new while a child is open, so its storage does
  // not move.
  std::vector<OrderedJson*> stack_;
  std::string key_;
};

}  // namespace

// JSON has no notation for NaN or the infinities.
Json number_or_null(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

std::string write_json(const Json& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}
std::string write_json(const OrderedJson& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}
std::string write_json_pretty(const Json& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}
std::string write_json_pretty(const OrderedJson& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

Result<OrderedJson> parse_json_strict(std::string_view text, StrictJsonOptions options) {
  // The parser skips a byte-order mark silently, so it is checked on the raw bytes.
  if (options.refuse_bom && text.substr(0, 3) == "\xEF\xBB\xBF") return err("a byte-order mark is not allowed");
  StrictHandler handler(options.refuse_duplicate_members);
  bool ok = false;
  try {
    // The final true demands that the input end after the value, so "{} x" is an error.
    ok = OrderedJson::sax_parse(text.begin(), text.end(), &handler, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return err(ex.what());
  }
  if (!ok) return err(handler.error_.empty() ? "the text is not valid JSON" : handler.error_);
  // root is a member of the handler, so without the move the whole tree would be copied.
  return std::move(handler.root);
}

Result<Json> parse_json(std::string_view text) {
  // The null pointer means no callback and false means no exceptions, so bad input comes back as a
  // discarded value. A repeated member is not refused here.
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return err("the text is not valid JSON");
  return j;
}

}  // namespace orv::core
