/*
 * Splits the raw bytes after a start tag's name into names and values, and turns a raw value into
 * its final text. One scanner walks the bytes and reports a step per call; the lenient reader
 * drops malformed stretches, while the strict one stops at the first bad step and then looks for
 * repeated names. Names and values are views into the tokenizer's buffer, which must outlive the
 * lists. Unescaping is a separate call the caller makes for each value.
 */
#include "ingest/xml/attributes.hpp"

#include <unordered_set>

#include "core/utf8.hpp"

namespace orv::ingest {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// done means that nothing but blanks was left. malformed covers two cases the strict reader tells
// apart by the name: empty for a stray '=' or quote, filled for a missing or unclosed quoted
// value.
enum class Step { attribute, malformed, no_value, done };

struct Scanned {
  Step step = Step::done;
  XmlRawAttribute attribute;
};

// One attribute (or one malformed stretch) from position i of raw.
Scanned scan_one(std::string_view raw, uint64_t base, size_t& i) {
  Scanned out;
  while (i < raw.size() && is_space(raw[i])) ++i;
  if (i >= raw.size()) return out;
  size_t name_start = i;
  while (i < raw.size() && !is_space(raw[i]) && raw[i] != '=' && raw[i] != '"' && raw[i] != '\'') ++i;
  out.attribute.name = raw.substr(name_start, i - name_start);
  out.attribute.name_offset = base + name_start;
  if (out.attribute.name.empty()) {
    // A stray '=' or quote: pass over one stretch of non-blank bytes.
    while (i < raw.size() && !is_space(raw[i])) ++i;
    out.step = Step::malformed;
    return out;
  }
  size_t after_name = i;
  while (i < raw.size() && is_space(raw[i])) ++i;
  if (i >= raw.size() || raw[i] != '=') {
    // In 'a b="1"' the look past the blanks meets b instead of '=', so i returns to the end of a
    // and b is left for the next call.
    i = after_name;
    out.attribute.value_offset = base + after_name;
    out.step = Step::no_value;
    return out;
  }
  ++i;
  while (i < raw.size() && is_space(raw[i])) ++i;
  if (i >= raw.size() || (raw[i] != '"' && raw[i] != '\'')) {
    while (i < raw.size() && !is_space(raw[i])) ++i;
    out.step = Step::malformed;
    return out;
  }
  char quote = raw[i];
  size_t close = raw.find(quote, i + 1);
  // Without a closing quote the end of the value is unknown, so the rest of the tag is used up and
  // the next call returns done.
  if (close == std::string_view::npos) {
    i = raw.size();
    out.step = Step::malformed;
    return out;
  }
  out.attribute.value = raw.substr(i + 1, close - (i + 1));
  out.attribute.value_offset = base + i + 1;
  i = close + 1;
  out.step = Step::attribute;
  return out;
}

}  // namespace

std::vector<XmlRawAttribute> lenient_xml_attributes(const XmlEvent& tag) {
  std::vector<XmlRawAttribute> out;
  size_t i = 0;
  for (;;) {
    Scanned s = scan_one(tag.content, tag.content_offset, i);
    if (s.step == Step::done) break;
    if (s.step == Step::attribute || s.step == Step::no_value) out.push_back(s.attribute);
  }
  return out;
}

core::Result<void> strict_xml_attributes(const XmlEvent& tag, std::vector<XmlRawAttribute>& out) {
  out.clear();
  size_t i = 0;
  for (;;) {
    Scanned s = scan_one(tag.content, tag.content_offset, i);
    if (s.step == Step::done) break;
    if (s.step == Step::malformed && s.attribute.name.empty())
      return core::err("the start tag <" + std::string(tag.name) + "> holds a malformed attribute");
    if (s.step != Step::attribute)
      return core::err("the attribute " + std::string(s.attribute.name) + " of <" + std::string(tag.name) +
                       "> has no quoted value");
    out.push_back(s.attribute);
  }
  auto twice = [&](std::string_view name) {
    return core::err("the attribute " + std::string(name) + " is written twice in <" + std::string(tag.name) + ">");
  };
  // Up to 16 names take at most 120 comparisons and no allocation; longer lists use a set so the
  // cost does not grow with the square. Both ways report the earliest name that repeats one before
  // it.
  if (out.size() <= 16) {
    for (size_t a = 1; a < out.size(); ++a)
      for (size_t b = 0; b < a; ++b)
        if (out[a].name == out[b].name) return twice(out[a].name);
  } else {
    std::unordered_set<std::string_view> seen;
    for (const auto& a : out)
      if (!seen.insert(a.name).second) return twice(a.name);
  }
  return {};
}

core::Result<std::vector<XmlRawAttribute>> strict_xml_attributes(const XmlEvent& tag) {
  std::vector<XmlRawAttribute> out;
  auto r = strict_xml_attributes(tag, out);
  if (!r) return core::err(r.error());
  return out;
}

core::Result<std::string> unescape_xml_attribute(std::string_view raw) {
  if (raw.find_first_of("&\t\n\r") == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  // What a reference yields is not looked at again: '&#10;' stays a line feed although a raw one
  // becomes a blank, and '&amp;lt;' gives '&lt;'.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\t' || c == '\n') {
      out.push_back(' ');
    } else if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '&') {
      size_t semi = raw.find(';', i + 1);
      // Refusing '&;' here also guarantees that body[0] below exists.
      if (semi == std::string_view::npos || semi == i + 1)
        return core::err("an ampersand in an attribute value does not begin a reference closed by ';'");
      std::string_view body = raw.substr(i + 1, semi - (i + 1));
      if (body[0] == '#') {
        char32_t cp = xml_char_ref_value(body.substr(1));
        if (cp == 0) return core::err(xml_bad_char_ref_message(body.substr(1)));
        core::append_utf8(out, cp);
      } else {
        char ch = xml_predefined_entity(body);
        if (ch == 0) return core::err("undefined entity &" + std::string(body) + ";");
        out.push_back(ch);
      }
      i = semi;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace orv::ingest
