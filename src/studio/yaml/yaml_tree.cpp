/*
 * Decides what a scalar's spelling means, converts it to values, and keeps mappings as ordered
 * pairs with a hash index beside them. A node stores its text and type but no converted value, so
 * the accessors parse the spelling again with the same predicates that resolve_plain_scalar uses.
 * insert asks key_identity for a typed string and looks it up in index_, which holds positions in
 * pairs_; find builds the same form of string for a text key. Those positions stay valid because
 * pairs are appended or updated in place, never removed or reordered.
 */
#include "studio/yaml/yaml_tree.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "core/number_text.hpp"

namespace orv::studio {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// Empty text fails, so a bare sign such as "-" is no integer even though no character in it breaks
// the predicate.
template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  if (text.empty()) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

// The base of a prefixed integer ("0x1F" -> 16) and its digits, or 0.
int prefixed_base(std::string_view unsigned_text, std::string_view& digits) {
  // Three characters are the least that leave a digit after the prefix, so "0x" alone is refused
  // here. The sign must already be gone.
  if (unsigned_text.size() < 3 || unsigned_text[0] != '0') return 0;
  digits = unsigned_text.substr(2);
  switch (unsigned_text[1]) {
    case 'x': return all_of(digits, is_hex_digit) ? 16 : 0;
    case 'o': return all_of(digits, [](char c) { return c >= '0' && c <= '7'; }) ? 8 : 0;
    case 'b': return all_of(digits, [](char c) { return c == '0' || c == '1'; }) ? 2 : 0;
    default: return 0;
  }
}

bool is_integer_text(std::string_view text) {
  std::string_view body = without_sign(text);
  std::string_view digits;
  return all_of(body, is_digit) || prefixed_base(body, digits) != 0;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_decimal_float_text(std::string_view text) {
  std::string_view s = without_sign(text);
  size_t i = 0;
  size_t whole = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++whole;
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++fraction;
  }
  // "1." and ".5" pass with digits on one side of the point; "." and "e5" have none and stay text.
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over, such as the second point in "1.2.3", makes the whole scalar text.
  return i == s.size();
}

bool is_infinity_text(std::string_view text) {
  std::string_view s = without_sign(text);
  return s == ".inf" || s == ".Inf" || s == ".INF";
}

// No sign is stripped here, unlike for infinity, so "-.nan" resolves to text.
bool is_nan_text(std::string_view text) { return text == ".nan" || text == ".NaN" || text == ".NAN"; }

// The type's digit comes first so that equal spellings of different types stay apart: the integer
// 16 gives "216", the text "16" gives "416".
std::string index_key(YamlScalarType type, std::string_view text) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(type)));
  key.append(text);
  return key;
}

// An integer past 64 bits by its sign, base and digits without leading
// zeros: spellings of one value in one base meet, other bases stay apart.
std::string long_integer_key(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view body = without_sign(text);
  std::string_view digits;
  int base = prefixed_base(body, digits);
  if (base == 0) {
    base = 10;
    digits = body;
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string key = negative ? "-" : "+";
  key += std::to_string(base) + ":";
  // Hex letters are lowered so that 0xFFFFFFFFFFFFFFFF and 0xffffffffffffffff share the key
  // "+16:ffffffffffffffff".
  for (char c : digits) key.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c | 0x20) : c);
  return key;
}

}  // namespace

std::string YamlNode::key_identity() const {
  switch (type_) {
    case YamlScalarType::null: return index_key(type_, "");
    case YamlScalarType::boolean: return index_key(type_, *as_bool() ? "true" : "false");
    case YamlScalarType::integer:
      // Within range the value itself is the key and the base drops out: 0x10, 16 and +16 all give
      // "216".
      if (auto value = as_integer()) return index_key(type_, std::to_string(*value));
      return index_key(type_, long_integer_key(text_));
    case YamlScalarType::floating: {
      auto value = as_double();
      // A float that yields no double falls through to its spelling at the end, so it still equals
      // itself when written the same way.
      if (!value) break;
      if (std::isnan(*value)) return index_key(type_, "nan");
      if (*value == 0) return index_key(type_, "0");  // -0.0 equals 0.0
      char digits[32];
      // Without a precision, to_chars writes the shortest digits that read back as the same
      // double, so 1.50 and 1.5e0 both end as "31.5".
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *value);
      if (ec != std::errc()) break;
      return index_key(type_, std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    case YamlScalarType::text: break;
  }
  return index_key(type_, text_);
}

YamlScalarType resolve_plain_scalar(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return YamlScalarType::null;
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" || text == "FALSE")
    return YamlScalarType::boolean;
  // Integers must be tested before floats, because the float pattern also accepts bare digits such
  // as "12".
  if (is_integer_text(text)) return YamlScalarType::integer;
  if (is_decimal_float_text(text) || is_infinity_text(text) || is_nan_text(text)) return YamlScalarType::floating;
  return YamlScalarType::text;
}

// The pointer is to a non-const node so that the builder can fill it; held as YamlNodePtr
// afterwards, it can only be read.
std::shared_ptr<YamlNode> YamlNode::mapping(YamlStyle style) {
  auto node = std::make_shared<YamlNode>();
  node->kind_ = YamlKind::mapping;
  node->style_ = style;
  return node;
}

std::shared_ptr<YamlNode> YamlNode::sequence(YamlStyle style) {
  auto node = std::make_shared<YamlNode>();
  node->kind_ = YamlKind::sequence;
  node->style_ = style;
  return node;
}

// Text and type are stored as given, with no check that they agree. The caller must pass a type
// that fits the spelling, since the accessors rely on it.
std::shared_ptr<YamlNode> YamlNode::scalar(std::string text, YamlScalarType type, YamlStyle style) {
  auto node = std::make_shared<YamlNode>();
  node->kind_ = YamlKind::scalar;
  node->type_ = type;
  node->style_ = style;
  node->text_ = std::move(text);
  return node;
}

// The view points into this node's text_, so it must not outlive the node.
std::optional<std::string_view> YamlNode::as_text() const {
  if (!is_text()) return std::nullopt;
  return std::string_view(text_);
}

std::optional<bool> YamlNode::as_bool() const {
  if (!is_scalar() || type_ != YamlScalarType::boolean) return std::nullopt;
  // The first letter is enough: the six spellings the resolver calls boolean begin with t, T, f or
  // F.
  return text_[0] == 't' || text_[0] == 'T';
}

std::optional<int64_t> YamlNode::as_integer() const {
  if (!is_scalar() || type_ != YamlScalarType::integer) return std::nullopt;
  std::string_view s = text_;
  bool negative = !s.empty() && s[0] == '-';
  s = without_sign(s);
  std::string_view digits;
  int base = prefixed_base(s, digits);
  if (base == 0) {
    // "012" is decimal twelve: prefixed_base has cut its digits regardless.
    base = 10;
    digits = s;
  }
  uint64_t magnitude = 0;
  // from_chars reports a magnitude past 64 unsigned bits as out of range; those from 2^63 up to
  // there are caught by the signed limits below.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr uint64_t max_positive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > max_positive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > max_positive + 1) return std::nullopt;
  // The negative side reaches one further. 2^63 does not fit a positive int64_t, so it is answered
  // with min() instead of being negated.
  return magnitude == max_positive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

std::optional<double> YamlNode::as_double() const {
  if (!is_scalar()) return std::nullopt;
  if (type_ == YamlScalarType::integer) {
    if (auto exact = as_integer()) return static_cast<double>(*exact);
    std::string_view body = without_sign(text_);
    std::string_view digits;
    if (prefixed_base(body, digits) != 0) {
      // Beyond 64 bits: the magnitude is at least 2^63, so the nearest double
      // is reached by accumulating; precision beyond 53 bits is lost anyway.
      int base = prefixed_base(body, digits);
      double x = 0;
      // Setting bit 0x20 lowers a letter, so 'F' and 'f' both give 'f' - 'a' + 10 = 15.
      for (char c : digits) x = x * base + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      return text_[0] == '-' ? -x : x;
    }
    return core::parse_decimal(text_, {.allow_special = false});
  }
  if (type_ != YamlScalarType::floating) return std::nullopt;
  if (is_nan_text(text_)) return std::numeric_limits<double>::quiet_NaN();
  if (is_infinity_text(text_))
    return text_[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // "1." and ".5" are YAML floats; from_chars needs a digit on each side.
  std::string normal = text_;
  size_t point = normal.find('.');
  if (point != std::string::npos) {
    // The zero after the point goes in first because that leaves point itself unmoved for the next
    // check: "1.e3" becomes "1.0e3" and "-.5" becomes "-0.5".
    if (point + 1 == normal.size() || !is_digit(normal[point + 1])) normal.insert(point + 1, "0");
    if (point == 0 || !is_digit(normal[point - 1])) normal.insert(point, "0");
  }
  return core::parse_decimal(normal, {.allow_special = false});
}

void YamlNode::push(YamlNodePtr item) { items_.push_back(std::move(item)); }

const YamlNode* YamlNode::find(std::string_view key) const {
  if (!is_mapping()) return nullptr;
  // Only text keys can match: find("16") misses an integer key 16.
  auto it = index_.find(index_key(YamlScalarType::text, key));
  if (it == index_.end()) return nullptr;
  return pairs_[it->second].value.get();
}

void YamlNode::insert(YamlNodePtr key, YamlNodePtr value) {
  // Sequence and mapping keys get no index entry, so two equal ones are both kept as pairs.
  if (key && key->is_scalar()) {
    // pairs_.size() is the place the new pair takes in the push_back below. For a known key
    // try_emplace keeps the earlier place: after a and 0x10, inserting 16 finds place 1 and
    // changes only that value.
    auto [it, added] = index_.try_emplace(key->key_identity(), pairs_.size());
    if (!added) {
      pairs_[it->second].value = std::move(value);
      return;
    }
  }
  pairs_.push_back(YamlPair{std::move(key), std::move(value)});
}

void YamlNode::set(std::string key, YamlNodePtr value, YamlStyle key_style) {
  // The key is text whatever it spells, so set("true", ...) makes a key distinct from the boolean
  // true.
  insert(yaml_text(std::move(key), key_style), std::move(value));
}

YamlNodePtr yaml_text(std::string text, YamlStyle style) {
  return YamlNode::scalar(std::move(text), YamlScalarType::text, style);
}

YamlNodePtr yaml_bool(bool value) {
  return YamlNode::scalar(value ? "true" : "false", YamlScalarType::boolean, YamlStyle::plain);
}

YamlNodePtr yaml_integer(int64_t value) {
  return YamlNode::scalar(std::to_string(value), YamlScalarType::integer, YamlStyle::plain);
}

YamlNodePtr yaml_float(double value) {
  std::string text;
  if (std::isnan(value)) text = ".nan";
  else if (std::isinf(value)) text = value < 0 ? "-.inf" : ".inf";
  else text = core::json_float_text(value);
  return YamlNode::scalar(std::move(text), YamlScalarType::floating, YamlStyle::plain);
}

YamlNodePtr yaml_null() { return YamlNode::scalar("null", YamlScalarType::null, YamlStyle::plain); }

}  // namespace orv::studio
