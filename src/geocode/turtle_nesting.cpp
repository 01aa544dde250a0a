#include "geocode/turtle_nesting.hpp"

#include <optional>

namespace orv::geocode {
namespace {

bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What a local name may escape with '\' (Turtle's PN_LOCAL_ESC).
bool is_local_escape(char c) {
  constexpr std::string_view escapable = "_~.-!$&'()*+,;=/?#@%";
  return escapable.find(c) != std::string_view::npos;
}

// Reads the text as the Turtle library does, token by token, and ends each
// token where the library ends it, at a fault too: the library carries on
// after some faults (at the next ',' or ']'), and must not find brackets
// where the scan saw a string. Bytes only: a fault in UTF-8 ends a token at
// the next ASCII byte, and no ASCII byte is ever part of a multi-byte
// character.
class Scan {
 public:
  explicit Scan(std::string_view text) : t_(text) {}

  size_t too_deep_at(int max_nesting) {
    int depth = 0;
    while (i_ < t_.size()) {
      switch (t_[i_]) {
        case '#':
          // Outside names and strings a '#' always opens a comment.
          while (i_ < t_.size() && t_[i_] != '\n' && t_[i_] != '\r') ++i_;
          break;
        case '<':
          skip_iri();
          break;
        case '"':
        case '\'':
          skip_string();
          break;
        case '\\':
          // Only an escape in a local name gets past the library, and it takes one
          // character with it (`ex:a\#` holds no comment, `ex:a\'` no string). Any
          // other backslash stops the reading for good, or leaves the next byte to
          // be read as itself; a '"' so left never opens a string there, so it is
          // passed over and what follows counts.
          i_ += i_ + 1 < t_.size() && (is_local_escape(t_[i_ + 1]) || t_[i_ + 1] == '"') ? 2 : 1;
          break;
        case '[':
        case '(':
          if (++depth > max_nesting) return i_;
          ++i_;
          break;
        case ']':
        case ')':
          if (depth > 0) --depth;
          ++i_;
          break;
        default:
          ++i_;
      }
    }
    return std::string_view::npos;
  }

 private:
  std::string_view t_;
  size_t i_ = 0;

  int peek() const { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1; }

  // One character from its lead byte at i_; false on a fault. Like the library, a
  // lead byte takes the following bytes that have the high bit set, whatever they are.
  bool skip_utf8() {
    const auto lead = static_cast<unsigned char>(t_[i_++]);
    const int size = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (size == 0) {
      while (peek() >= 0x80) ++i_;
      return false;
    }
    for (int k = 1; k < size; ++k) {
      if (peek() < 0x80) return false;
      ++i_;
    }
    return true;
  }

  // \uXXXX or \UXXXXXXXX after the backslash; the code, or none on a fault (the
  // byte that is not a hex digit is left unread).
  std::optional<unsigned long> skip_uchar() {
    const int kind = peek();
    if (kind != 'u' && kind != 'U') return std::nullopt;
    ++i_;
    unsigned long code = 0;
    for (int k = 0; k < (kind == 'u' ? 4 : 8); ++k) {
      const int c = peek();
      if (!is_hex(c)) return std::nullopt;
      code = code * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++i_;
    }
    return code;
  }

  // A string escape after the backslash; false on a fault.
  bool skip_string_escape() {
    switch (peek()) {
      case 't':
      case 'b':
      case 'n':
      case 'r':
      case 'f':
      case '"':
      case '\'':
      case '\\':
        ++i_;
        return true;
      default:
        return skip_uchar().has_value();
    }
  }

  void skip_iri() {
    ++i_;
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c >= 0x80) {
        if (!skip_utf8()) return;
        continue;
      }
      ++i_;
      switch (c) {
        case '>':
        case '"':
        case '<':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
          return;
        case '\\': {
          auto code = skip_uchar();
          if (!code || *code == 0 || *code == ' ' || *code == '<' || *code == '>') return;
          break;
        }
        default:
          if (c <= 0x20) return;
      }
    }
  }

  void skip_string() {
    const char q = t_[i_++];
    if (peek() != q) return skip_short_string(q);
    ++i_;
    if (peek() != q) return;  // the empty string
    ++i_;
    skip_long_string(q);
  }

  void skip_short_string(char q) {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\n' || c == '\r') return;  // a fault, read next as white space
      if (c == '\\') {
        ++i_;
        if (!skip_string_escape()) return;
      } else if (c == q) {
        ++i_;
        return;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        if (!skip_utf8()) {
          // A closing quote straight after the fault may still be taken as one.
          if (peek() == q) ++i_;
          return;
        }
      } else {
        ++i_;
      }
    }
  }

  void skip_long_string(char q) {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\\') {
        ++i_;
        if (!skip_string_escape()) return;
      } else if (c == q) {
        // Like the library (serd 0.30): a quote takes the next byte along as
        // itself, so `"\` there is no escape, and three quotes end the string.
        ++i_;
        if (i_ >= t_.size()) return;
        const char next = t_[i_];
        if (next == q && i_ + 1 < t_.size() && t_[i_ + 1] == q) {
          i_ += 2;
          return;
        }
        if (static_cast<unsigned char>(next) >= 0x80) {
          if (!skip_utf8()) return;
        } else {
          ++i_;
        }
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        if (!skip_utf8()) return;
      } else {
        ++i_;
      }
    }
  }
};

}  // namespace

size_t turtle_too_deep_at(std::string_view text, int max_nesting) { return Scan(text).too_deep_at(max_nesting); }

}  // namespace orv::geocode
