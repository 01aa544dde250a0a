/*
 * Decodes, checks, repairs, escapes, trims and splits UTF-8 text, and lower-cases it through ICU.
 * Decoding rests on scan: the other functions call it at a position inside the text and advance by
 * the length it reports, which is at least 1, so their loops end. Malformed bytes are data here,
 * not errors that throw. The trimming and splitting functions return views into their argument,
 * whose bytes must outlive the result.
 */
#include "core/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orv::core {

namespace {

// Length of the well-formed prefix of the sequence at pos, and whether it is complete.
// Follows the Unicode table of well-formed byte sequences.
struct SeqScan {
  size_t valid_len;  // bytes consumed (>= 1)
  char32_t cp;
  bool ok;
  bool hit_end;  // stopped because the text ended inside a well-formed prefix
};

// pos must be below s.size(). On failure the well-formed bytes so far are consumed as one unit and
// the offending byte is left for the next call: E2 82 41 gives one failure of length 2, then 'A'.
SeqScan scan(std::string_view s, size_t pos) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  if (c < 0x80) return {1, c, true, false};
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
    // encode a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Not a lead byte: a stray continuation byte, C0 or C1 (overlong forms only), or F5 and above
    // (beyond U+10FFFF).
    return {1, 0xFFFD, false, false};
  }
  size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) return {i - pos, 0xFFFD, false, true};
    unsigned char t = b(i);
    // The narrowed range applies to the second byte alone; later ones take the full 80..BF.
    unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (t < l || t > h) return {i - pos, 0xFFFD, false, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (t & 0x3F);
  }
  return {i - pos, cp, true, false};
}

}  // namespace

char32_t next_code_point(std::string_view bytes, size_t& pos) {
  SeqScan r = scan(bytes, pos);
  pos += r.valid_len;
  return r.ok ? r.cp : 0xFFFD;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates have no UTF-8 form; U+FFFD also takes three bytes, so the same branch can write
    // it.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

// Makes control characters and malformed bytes visible and copies other text as it is. Backslashes
// are not doubled, so a literal \n in the input looks the same as an escaped line feed.
std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex_byte = [](std::string& out, unsigned char b) {
    out += "\\x";
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  };
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    SeqScan r = scan(text, pos);
    pos += r.valid_len;
    if (!r.ok) {
      // Each malformed byte is shown by its own value, where decode_utf8_lossy would put one
      // U+FFFD for the whole failed sequence.
      for (size_t i = start; i < pos; ++i) hex_byte(out, static_cast<unsigned char>(text[i]));
    } else if (r.cp == '\n') {
      out += "\\n";
    } else if (r.cp == '\t') {
      out += "\\t";
    } else if (r.cp == '\r') {
      out += "\\r";
    } else if (r.cp < 0x20 || r.cp == 0x7F) {
      hex_byte(out, static_cast<unsigned char>(r.cp));
    } else if (r.cp >= 0x80 && r.cp <= 0x9F) {
      out += "\\u00";
      out.push_back(kHex[r.cp >> 4]);
      out.push_back(kHex[r.cp & 0xF]);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t start = pos;
    SeqScan r = scan(bytes, pos);
    pos += r.valid_len;
    if (r.ok)
      out.append(bytes, start, r.valid_len);
    else
      out += "\xEF\xBF\xBD";
  }
  return out;
}

Utf8Check check_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    SeqScan r = scan(bytes, pos);
    // pos is the start of the failing sequence, not the offending byte, so a sequence cut off at
    // the end can be kept whole from there.
    if (!r.ok) return {r.hit_end ? Utf8Status::incomplete_at_end : Utf8Status::invalid, pos};
    pos += r.valid_len;
  }
  return {};
}

bool is_valid_utf8(std::string_view bytes) { return check_utf8(bytes).status == Utf8Status::valid; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t p = start;
    SeqScan r = scan(text, p);
    if (!r.ok || !is_white_space(r.cp)) break;
    start += r.valid_len;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    SeqScan r = scan(text, b);
    // The scalar must end exactly at end. In a blank followed by a stray 80, the step back lands
    // on the blank, whose length 1 falls short, so both bytes stay.
    if (!r.ok || b + r.valid_len != end || !is_white_space(r.cp)) break;
    end = b;
  }
  return text.substr(start, end - start);
}

std::string to_lower_full(std::string_view text) {
  // Malformed input is repaired first, so ICU gets well-formed text.
  std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_leading_white_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    // A malformed byte decodes to U+FFFD, which is not white space, so trimming stops there.
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  // npos means that no piece is open, so runs of blanks yield no empty pieces.
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    size_t next = pos;
    bool blank = is_white_space(next_code_point(text, next));
    if (blank && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos = next;
  }
  // A piece that reaches the end of the text has no blank after it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace orv::core
