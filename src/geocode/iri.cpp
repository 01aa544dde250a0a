/*
 * Resolves IRI references against a base by the RFC 3986 rules, and separately looks for the first
 * fault in an absolute IRI. Resolving splits both texts, takes each component from the reference
 * or the base, and joins them into a new string. Splitting checks no characters beyond the
 * scheme's, so bad code points or escapes pass through resolution unreported. The split parts are
 * views into the caller's text and hold only while it lives.
 */
#include "geocode/iri.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace orv::geocode {
namespace {

// The five components of RFC 3986 appendix B; undefined ones stay empty.
struct IriParts {
  // Absent differs from empty: "a?" has an empty query and keeps its question mark when joined,
  // while "a" has none.
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Gives the index of the colon, or 0 for no scheme; the two can't be confused, since a scheme
// starts with a letter. In "a/b:c" the slash comes first, so there is none.
size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

IriParts split_iri(std::string_view text) {
  IriParts parts;
  if (size_t n = scheme_length(text)) {
    parts.scheme = text.substr(0, n);
    text.remove_prefix(n + 1);
  }
  // The fragment is cut off before the query is sought, because a question mark after the hash
  // belongs to the fragment: "p#a?b" has no query.
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (size_t q = text.find('?'); q != std::string_view::npos) {
    parts.query = text.substr(q + 1);
    text = text.substr(0, q);
  }
  if (text.starts_with("//")) {
    size_t end = text.find('/', 2);
    parts.authority = text.substr(2, end == std::string_view::npos ? end : end - 2);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  parts.path = text;
  return parts;
}

// The reference replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c". Without
// the added slash for an empty path, host "h" and "c" would join as "hc".
std::string merge_paths(const IriParts& base, std::string_view reference_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference_path);
  size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(reference_path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(reference_path);
}

std::string join_parts(const IriParts& p, std::string_view path) {
  std::string out;
  if (p.scheme) out.append(*p.scheme).push_back(':');
  if (p.authority) out.append("//").append(*p.authority);
  out.append(path);
  if (p.query) out.append("?").append(*p.query);
  if (p.fragment) out.append("#").append(*p.fragment);
  return out;
}

// Characters an IRI may hold outside percent escapes (RFC 3987 ucschar and iprivate included).
bool allowed_code_point(char32_t cp) {
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (is_alpha(c) || is_digit(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  // Catches the last two code points of every plane: 0x1FFFF masked gives 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  return cp >= 0xA0;
}

}  // namespace

// Moves segments from rest to output, where ".." drops the last one written: "/a/b/../c" writes
// "/a" and "/b", drops "/b", then adds "/c". Every pass shortens rest, so the loop ends.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  std::string in(input);
  std::string_view rest = in;
  while (!rest.empty()) {
    if (rest.starts_with("../")) {
      rest.remove_prefix(3);
    } else if (rest.starts_with("./")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("/./")) {
      rest.remove_prefix(2);
    } else if (rest == "/.") {
      rest = "/";
    } else if (rest.starts_with("/../") || rest == "/..") {
      if (rest == "/..") {
        rest = "/";
      } else {
        rest.remove_prefix(3);
      }
      size_t slash = output.rfind('/');
      // With nothing left to drop, the output stays empty, so "/../a" gives "/a".
      output.resize(slash == std::string::npos ? 0 : slash);
    } else if (rest == "." || rest == "..") {
      rest = {};
    } else {
      // The search skips a leading slash; finding that one would copy nothing and loop forever.
      size_t next = rest.find('/', rest.starts_with('/') ? 1 : 0);
      if (next == std::string_view::npos) next = rest.size();
      output.append(rest.substr(0, next));
      rest.remove_prefix(next);
    }
  }
  return output;
}

bool has_iri_scheme(std::string_view text) { return scheme_length(text) != 0; }

std::string resolve_iri(std::string_view base_text, std::string_view reference) {
  IriParts r = split_iri(reference);
  IriParts base = split_iri(base_text);
  IriParts t;
  std::string path;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    path = remove_dot_segments(r.path);
    t.query = r.query;
  } else {
    t.scheme = base.scheme;
    if (r.authority) {
      t.authority = r.authority;
      path = remove_dot_segments(r.path);
      t.query = r.query;
    } else {
      t.authority = base.authority;
      if (r.path.empty()) {
        path = std::string(base.path);
        // An empty reference keeps the base's query, but one with its own query, even an empty
        // one, replaces it.
        t.query = r.query ? r.query : base.query;
      } else {
        if (r.path.starts_with('/')) {
          path = remove_dot_segments(r.path);
        } else {
          path = remove_dot_segments(merge_paths(base, r.path));
        }
        t.query = r.query;
      }
    }
  }
  // The base's fragment is never carried over.
  t.fragment = r.fragment;
  return join_parts(t, path);
}

std::optional<std::string> absolute_iri_fault(std::string_view iri) {
  if (!has_iri_scheme(iri)) return std::string("No scheme found in an absolute IRI");
  size_t pos = 0;
  while (pos < iri.size()) {
    size_t at = pos;
    char32_t cp = core::next_code_point(iri, pos);
    // U+FFFD counts as a decoding failure unless the text really holds its three-byte encoding.
    if (cp == 0xFFFD && !iri.substr(at).starts_with("\xEF\xBF\xBD")) return std::string("Invalid UTF-8 in the IRI");
    if (!allowed_code_point(cp)) {
      std::string shown;
      core::append_utf8(shown, cp);
      return fmt::format("Invalid IRI code point '{}'", shown);
    }
    if (cp == '%' && (at + 2 >= iri.size() || !is_hex(iri[at + 1]) || !is_hex(iri[at + 2]))) {
      return fmt::format("Invalid IRI percent encoding '{}'", iri.substr(at, std::min<size_t>(3, iri.size() - at)));
    }
  }
  return std::nullopt;
}

}  // namespace orv::geocode
