/*
 * Cuts a buffer of XML into events, one per call, without copying names or content: they are
 * views, so the buffer must outlive the events and the tokenizer. The first byte or two at the
 * current position choose a scan function, which returns an event or an error and leaves the
 * position alone; next() then moves it to the event's end. A stack of open names checks nesting
 * and limits depth. The first error or the end of input is kept and returned from then on. The
 * helpers at the end decode references and line ends for the tokenizer's callers.
 */
#include "ingest/xml/tokenizer.hpp"

#include <cstring>


#include "core/utf8.hpp"

namespace orv::ingest {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up count as name bytes, so names in multi-byte UTF-8 pass without being decoded.
// The ':' keeps a prefix within the name.
bool is_name_start(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return is_name_start(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Leaves out zero, the surrogates and most control characters, so zero is free to mean "no
// character" in xml_char_ref_value.
bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Longest reference body we look at before calling the ampersand stray.
constexpr size_t kMaxReferenceLength = 64;

}  // namespace

XmlTokenizer::XmlTokenizer(std::string_view bytes, XmlTokenizerOptions options) : b_(bytes) {
  if (b_.size() >= 3 && b_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  // The whole buffer is checked once, but a bad byte is reported only when next() reaches it; the
  // events before it are still delivered.
  if (options.check_utf8) {
    auto check = core::check_utf8(b_);
    if (check.status != core::Utf8Status::valid) bad_utf8_ = check.error_offset;
  }
  open_.reserve(16);
}

// Only builds the event; next() is what makes an error final. Begin and end are equal, which the
// UTF-8 test in next() has to allow for.
XmlEvent XmlTokenizer::fail(uint64_t at, std::string message) {
  XmlEvent ev;
  ev.kind = XmlEventKind::error;
  ev.begin = at;
  ev.end = at;
  ev.message = std::move(message);
  return ev;
}

// With a bad byte at 10, an event over 4 to 20 is replaced by an error at 10, while one that ends
// at 10 is delivered and the following call fails. A markup error that begins before the bad byte
// stands. Without a bad byte, bad_utf8_ is the largest value and none of the tests hold.
XmlEvent XmlTokenizer::next() {
  if (finished_) return last_;
  XmlEvent ev = scan();
  // Bad bytes inside (or before) what was just read end the document there.
  bool covers_bad = bad_utf8_ < ev.end || (ev.kind == XmlEventKind::error && bad_utf8_ <= ev.begin) ||
                    (ev.kind == XmlEventKind::end_of_input && bad_utf8_ < b_.size());
  if (covers_bad) ev = fail(bad_utf8_, "the text is not valid UTF-8");
  if (ev.kind == XmlEventKind::error || ev.kind == XmlEventKind::end_of_input) {
    finished_ = true;
    last_ = ev;
  } else {
    pos_ = ev.end;
  }
  return ev;
}

XmlEvent XmlTokenizer::scan() {
  // Elements still open are no error here, so a caller that needs them closed must check at
  // end_of_input.
  if (pos_ >= b_.size()) {
    XmlEvent ev;
    ev.kind = XmlEventKind::end_of_input;
    ev.begin = ev.end = b_.size();
    return ev;
  }
  char c = b_[pos_];
  if (c == '<') return scan_markup();
  if (c == '&') return scan_reference();
  return scan_text();
}

XmlEvent XmlTokenizer::scan_text() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  // The run ends at the first '<' or '&'. The next '<' is remembered, so text
  // full of references is not searched again to its end after each one.
  const char* base = b_.data();
  // In 'a&b;c<' the first run finds '<' at 5. The run at 4 lies within the searched range and
  // reuses it. When no '<' is left, the buffer size is stored, which serves every later run too.
  if (!(lt_searched_from_ <= p && p < next_lt_)) {
    const void* lt = std::memchr(base + p, '<', n - p);
    next_lt_ = lt ? static_cast<uint64_t>(static_cast<const char*>(lt) - base) : n;
    lt_searched_from_ = p;
  }
  uint64_t q = next_lt_;
  if (const void* amp = std::memchr(base + p, '&', q - p))
    q = static_cast<uint64_t>(static_cast<const char*>(amp) - base);
  XmlEvent ev;
  ev.kind = XmlEventKind::text;
  ev.begin = p;
  ev.end = q;
  ev.content = b_.substr(p, q - p);
  ev.content_offset = p;
  return ev;
}

// Whether a reference means anything is left to the caller. '&#xZZ;' has the right form and comes
// out as a char_ref with code point 0, and an unknown name comes out as an entity_ref; a missing
// ';' or an empty body is an error.
XmlEvent XmlTokenizer::scan_reference() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  const std::string_view stray = "an ampersand in text does not begin a reference closed by ';'";
  XmlEvent ev;
  ev.begin = p;
  if (p + 1 < n && b_[p + 1] == '#') {
    uint64_t q = p + 2;
    while (q < n && q - p < kMaxReferenceLength && is_alnum(b_[q])) ++q;
    if (q >= n || b_[q] != ';' || q == p + 2) return fail(p, std::string(stray));
    ev.kind = XmlEventKind::char_ref;
    ev.content = b_.substr(p + 2, q - (p + 2));
    ev.content_offset = p + 2;
    ev.code_point = xml_char_ref_value(ev.content);
    ev.end = q + 1;
    return ev;
  }
  uint64_t q = p + 1;
  if (q < n && is_name_start(b_[q])) {
    while (q < n && q - p < kMaxReferenceLength && is_name_char(b_[q])) ++q;
  }
  if (q >= n || b_[q] != ';' || q == p + 1) return fail(p, std::string(stray));
  ev.kind = XmlEventKind::entity_ref;
  ev.name = b_.substr(p + 1, q - (p + 1));
  ev.content = ev.name;
  ev.content_offset = p + 1;
  ev.end = q + 1;
  return ev;
}

XmlEvent XmlTokenizer::scan_markup() {
  uint64_t p = pos_;
  // The scan functions chosen below read the byte after '<' without a check of their own, so it
  // must exist.
  if (p + 1 >= b_.size()) return fail(p, "the input ends inside markup");
  char c = b_[p + 1];
  if (c == '/') return scan_end_tag();
  if (c == '!') return scan_bang();
  if (c == '?') return scan_pi();
  return scan_start_tag();
}

XmlEvent XmlTokenizer::scan_start_tag() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  uint64_t q = p + 1;
  if (!is_name_start(b_[q])) return fail(p, "a '<' in text does not begin a tag");
  while (q < n && is_name_char(b_[q])) ++q;
  std::string_view name = b_.substr(p + 1, q - (p + 1));
  if (q >= n) return fail(p, "the input ends inside the start tag <" + std::string(name) + ">");
  if (!is_space(b_[q]) && b_[q] != '/' && b_[q] != '>')
    return fail(p, "the start tag <" + std::string(name) + "> is malformed");
  uint64_t attrs = q;
  char quote = 0;
  // A '>' inside quotes does not end the tag: '<a b="x>y"/>' runs to its last byte, and its
  // content is ' b="x>y"' with the leading blank and without the '/'.
  while (q < n) {
    char ch = b_[q];
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      break;
    }
    ++q;
  }
  if (q >= n) return fail(p, "the input ends inside the start tag <" + std::string(name) + ">");
  bool empty = q > attrs && b_[q - 1] == '/';
  uint64_t attrs_end = empty ? q - 1 : q;
  XmlEvent ev;
  ev.kind = empty ? XmlEventKind::empty_tag : XmlEventKind::start_tag;
  ev.begin = p;
  ev.end = q + 1;
  ev.name = name;
  ev.content = b_.substr(attrs, attrs_end - attrs);
  ev.content_offset = attrs;
  // An empty tag is never pushed, so it needs no end tag and still passes when 1024 elements are
  // open; one more start tag fails.
  if (!empty) {
    if (open_.size() >= kXmlMaxDepth) return fail(p, std::string(kXmlTooDeepMessage));
    open_.push_back(name);
  }
  return ev;
}

XmlEvent XmlTokenizer::scan_end_tag() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  uint64_t q = p + 2;
  if (q >= n) return fail(p, "the input ends inside an end tag");
  if (!is_name_start(b_[q])) return fail(p, "the end tag is malformed");
  while (q < n && is_name_char(b_[q])) ++q;
  std::string_view name = b_.substr(p + 2, q - (p + 2));
  while (q < n && is_space(b_[q])) ++q;
  if (q >= n) return fail(p, "the input ends inside the end tag </" + std::string(name) + ">");
  if (b_[q] != '>') return fail(p, "the end tag </" + std::string(name) + "> is malformed");
  if (open_.empty()) return fail(p, "unbalanced end tag");
  // Names are compared byte for byte with their prefix, so case matters here, unlike in the
  // element tree's lookups.
  if (open_.back() != name)
    return fail(p, "the end tag </" + std::string(name) + "> does not match the open element <" +
                       std::string(open_.back()) + ">");
  open_.pop_back();
  XmlEvent ev;
  ev.kind = XmlEventKind::end_tag;
  ev.begin = p;
  ev.end = q + 1;
  ev.name = name;
  return ev;
}

XmlEvent XmlTokenizer::scan_bang() {
  uint64_t p = pos_;
  std::string_view rest = b_.substr(p);
  auto closed_by = [&](uint64_t from, std::string_view close, XmlEventKind kind,
                       const char* what) -> XmlEvent {
    // The search starts after the opener, so the dashes of '<!-->' cannot also serve as the close.
    auto at = b_.find(close, from);
    if (at == std::string_view::npos) return fail(p, std::string("the input ends inside ") + what);
    XmlEvent ev;
    ev.kind = kind;
    ev.begin = p;
    ev.end = at + close.size();
    ev.content = b_.substr(from, at - from);
    ev.content_offset = from;
    return ev;
  };
  if (rest.starts_with("<!--")) return closed_by(p + 4, "-->", XmlEventKind::comment, "a comment");
  if (rest.starts_with("<![CDATA["))
    return closed_by(p + 9, "]]>", XmlEventKind::cdata, "a CDATA section");
  if (rest.starts_with("<!DOCTYPE")) return scan_doctype();
  // Input cut off within an opener, such as '<!DOC', is reported as ending early rather than as
  // unknown markup.
  if (std::string_view("<!--").starts_with(rest) || std::string_view("<![CDATA[").starts_with(rest) ||
      std::string_view("<!DOCTYPE").starts_with(rest))
    return fail(p, "the input ends inside markup");
  return fail(p, "a '<!' does not begin a comment, a CDATA section or a document type declaration");
}

XmlEvent XmlTokenizer::scan_doctype() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  uint64_t q = p + 9;
  size_t brackets = 0;
  const std::string inside = "the input ends inside the document type declaration";
  // In '<!DOCTYPE a [<!ENTITY b "]>">]>' the quoted ']>' is jumped over, the next '>' is passed
  // because one bracket is open, and the last one ends the event. Comments and processing
  // instructions are jumped over whole, since an apostrophe in them would otherwise start a quoted
  // stretch.
  while (q < n) {
    char ch = b_[q];
    if (ch == '"' || ch == '\'') {
      auto close = b_.find(ch, q + 1);
      if (close == std::string_view::npos) return fail(p, inside);
      q = close + 1;
      continue;
    }
    if (ch == '<' && b_.substr(q).starts_with("<!--")) {
      auto close = b_.find("-->", q + 4);
      if (close == std::string_view::npos) return fail(p, inside);
      q = close + 3;
      continue;
    }
    if (ch == '<' && b_.substr(q).starts_with("<?")) {
      auto close = b_.find("?>", q + 2);
      if (close == std::string_view::npos) return fail(p, inside);
      q = close + 2;
      continue;
    }
    if (ch == '[') {
      ++brackets;
    } else if (ch == ']') {
      // The count is unsigned, so a stray ']' must not take it below zero.
      if (brackets > 0) --brackets;
    } else if (ch == '>' && brackets == 0) {
      XmlEvent ev;
      ev.kind = XmlEventKind::doctype;
      ev.begin = p;
      ev.end = q + 1;
      ev.content = b_.substr(p + 9, q - (p + 9));
      ev.content_offset = p + 9;
      return ev;
    }
    ++q;
  }
  return fail(p, inside);
}

XmlEvent XmlTokenizer::scan_pi() {
  uint64_t p = pos_;
  uint64_t n = b_.size();
  uint64_t q = p + 2;
  if (q < n && is_name_start(b_[q])) {
    while (q < n && is_name_char(b_[q])) ++q;
  }
  std::string_view target = b_.substr(p + 2, q - (p + 2));
  if (q >= n) return fail(p, "the input ends inside a processing instruction");
  if (target.empty()) return fail(p, "the processing instruction has no target");
  if (!is_space(b_[q]) && !b_.substr(q).starts_with("?>")) {
    // After '<?a?' at the very end of input the '>' may just be cut off, so this counts as ending
    // early.
    if (b_[q] == '?' && q + 1 >= n) return fail(p, "the input ends inside a processing instruction");
    return fail(p, "the processing instruction <?" + std::string(target) + "> is malformed");
  }
  auto close = b_.find("?>", q);
  if (close == std::string_view::npos) return fail(p, "the input ends inside a processing instruction");
  XmlEvent ev;
  // The match is exact and looks at no position, so a declaration later in the document gets the
  // same kind.
  ev.kind = target == "xml" ? XmlEventKind::declaration : XmlEventKind::processing_instruction;
  ev.begin = p;
  ev.end = close + 2;
  ev.name = target;
  ev.content = b_.substr(q, close - q);
  ev.content_offset = q;
  return ev;
}

std::string_view xml_local_name(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// 'x41' gives 4 * 16 + 1 = 65. The limit is tested after each digit, so v stays small enough that
// the next multiplication cannot overflow, however many digits follow.
char32_t xml_char_ref_value(std::string_view body) {
  if (body.empty()) return 0;
  uint32_t base = 10;
  if (body[0] == 'x') {
    base = 16;
    body.remove_prefix(1);
    if (body.empty()) return 0;
  }
  uint32_t v = 0;
  for (char c : body) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return 0;
    v = v * base + d;
    if (v > 0x10FFFF) return 0;
  }
  return is_xml_char(v) ? static_cast<char32_t>(v) : 0;
}

std::string xml_bad_char_ref_message(std::string_view body) {
  return "the character reference &#" + std::string(body) + "; names no character";
}

char xml_predefined_entity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

// A text event ends at '<', '&' or the end of input, so a CR LF pair is never split between two
// runs.
void append_xml_text(std::string& out, std::string_view raw) {
  if (raw.find('\r') == std::string_view::npos) {
    out.append(raw);
    return;
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace orv::ingest
