#include "geocode/turtle_reader.hpp"

#include <pthread.h>
#include <serd/serd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "geocode/iri.hpp"
#include "geocode/turtle_nesting.hpp"

namespace orv::geocode {
namespace {

constexpr std::string_view kTooDeep = "blank nodes or collections nested more than 256 deep";
static_assert(kMaxTurtleNesting == 256);

// The library reads through a source we feed one byte at a time, so that the
// bytes it has consumed tell where a fault lies (its own cursor is not kept
// across every path).
struct Reading {
  std::string_view text;
  size_t consumed = 0;
  std::string base;
  SerdEnv* env = nullptr;
  const TurtleStatementSink* sink = nullptr;
  std::optional<TurtleError> error;
  // The stack the library may use below the frame that started it. The scan
  // before reading keeps nesting within bounds; this holds whatever it missed.
  uintptr_t stack_start = 0;
  size_t stack_budget = 0;
  bool out_of_stack = false;
  // Scratch for the terms of the statement being delivered.
  std::string subject, predicate, object, datatype;
};

std::string_view node_text(const SerdNode* node) {
  return std::string_view(reinterpret_cast<const char*>(node->buf), node->n_bytes);
}

// The point `offset` of the text as a zero-based line and column (in bytes).
void locate(std::string_view text, size_t offset, uint64_t& line, uint64_t& column) {
  offset = std::min(offset, text.size());
  line = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  column = offset - line_start;
}

// The fault at `offset`, up to `end` (one past it) when the stretch is known.
void fail_at(Reading& r, size_t offset, std::string description, size_t end = std::string_view::npos) {
  if (r.error) return;
  TurtleError e;
  locate(r.text, offset, e.line, e.column);
  if (end == std::string_view::npos || end <= offset + 1) {
    e.end_line = e.line;
    e.end_column = e.column + 1;
  } else {
    locate(r.text, end, e.end_line, e.end_column);
  }
  e.description = std::move(description);
  r.error = std::move(e);
}

[[gnu::always_inline]] inline uintptr_t frame_address() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// A quarter of the stack left to this thread, at most 1 MiB: 256 levels of nesting
// take the library about 140 KiB.
size_t stack_budget_here() {
  constexpr size_t kMost = 1 << 20;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return kMost / 4;
  void* low = nullptr;
  size_t size = 0;
  int got = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  const uintptr_t here = frame_address(), bottom = reinterpret_cast<uintptr_t>(low);
  if (got != 0 || here <= bottom) return kMost / 4;
  return std::min(kMost, (here - bottom) / 4);
}

size_t read_source(void* buf, size_t size, size_t nmemb, void* stream) {
  auto& r = *static_cast<Reading*>(stream);
  // Called from the library's deepest frame. Past the budget the text ends here, so
  // the library unwinds on its own.
  const uintptr_t here = frame_address();
  if (!r.out_of_stack && (here > r.stack_start ? here - r.stack_start : r.stack_start - here) > r.stack_budget) {
    r.out_of_stack = true;
    fail_at(r, r.consumed == 0 ? 0 : r.consumed - 1, std::string(kTooDeep));
  }
  if (r.out_of_stack) return 0;
  size_t want = size * nmemb;
  size_t n = std::min(want, r.text.size() - r.consumed);
  std::memcpy(buf, r.text.data() + r.consumed, n);
  r.consumed += n;
  return n;
}

int source_error(void*) { return 0; }

SerdStatus on_error(void* handle, const SerdError* error) {
  auto& r = *static_cast<Reading*>(handle);
  char buffer[512];
  va_list args;
  va_copy(args, *error->args);
  std::vsnprintf(buffer, sizeof buffer, error->fmt, args);
  va_end(args);
  std::string description(buffer);
  while (!description.empty() && (description.back() == '\n' || description.back() == ' ')) description.pop_back();
  // The byte that could not be read has been consumed; the fault lies on it.
  fail_at(r, r.consumed == 0 ? 0 : r.consumed - 1, std::move(description));
  return SERD_SUCCESS;
}

// An IRI node, a prefixed name or a relative reference made absolute; false on an unknown prefix.
bool absolute_iri(Reading& r, const SerdNode* node, std::string& out) {
  if (node->type == SERD_CURIE) {
    SerdChunk prefix{}, suffix{};
    if (serd_env_expand(r.env, node, &prefix, &suffix) != SERD_SUCCESS) {
      // The name was read last of its kind: its latest occurrence before the point reached
      // is the one at fault (a name written with escapes is placed at that point instead).
      std::string_view name = node_text(node);
      size_t at = r.text.substr(0, r.consumed).rfind(name);
      if (at == std::string_view::npos) {
        fail_at(r, r.consumed == 0 ? 0 : r.consumed - 1, "undefined namespace prefix in '" + std::string(name) + "'");
      } else {
        fail_at(r, at, "undefined namespace prefix in '" + std::string(name) + "'", at + name.size());
      }
      return false;
    }
    out.assign(reinterpret_cast<const char*>(prefix.buf), prefix.len);
    out.append(reinterpret_cast<const char*>(suffix.buf), suffix.len);
    return true;
  }
  std::string_view text = node_text(node);
  // An absolute IRI is resolved against itself, which removes its dot segments.
  out = resolve_iri(has_iri_scheme(text) ? text : std::string_view(r.base), text);
  return true;
}

bool make_term(Reading& r, const SerdNode* node, TurtleTerm& term, std::string& scratch) {
  switch (node->type) {
    case SERD_URI:
    case SERD_CURIE:
      if (!absolute_iri(r, node, scratch)) return false;
      term = TurtleTerm{TermKind::iri, scratch};
      return true;
    case SERD_BLANK:
      scratch.assign(node_text(node));
      term = TurtleTerm{TermKind::blank, scratch};
      return true;
    case SERD_LITERAL:
      scratch.assign(node_text(node));
      term = TurtleTerm{TermKind::literal, scratch};
      return true;
    default:
      fail_at(r, r.consumed, "unexpected node");
      return false;
  }
}

SerdStatus on_base(void* handle, const SerdNode* uri) {
  auto& r = *static_cast<Reading*>(handle);
  r.base = resolve_iri(r.base, node_text(uri));
  return SERD_SUCCESS;
}

SerdStatus on_prefix(void* handle, const SerdNode* name, const SerdNode* uri) {
  auto& r = *static_cast<Reading*>(handle);
  std::string absolute;
  if (!absolute_iri(r, uri, absolute)) return SERD_ERR_BAD_CURIE;
  SerdNode node = serd_node_from_substring(SERD_URI, reinterpret_cast<const uint8_t*>(absolute.data()),
                                           absolute.size());
  serd_env_set_prefix(r.env, name, &node);
  return SERD_SUCCESS;
}

SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                        const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                        const SerdNode*) {
  auto& r = *static_cast<Reading*>(handle);
  if (r.error) return SERD_ERR_BAD_SYNTAX;
  TurtleStatement statement;
  if (!make_term(r, subject, statement.subject, r.subject) || !make_term(r, predicate, statement.predicate, r.predicate) ||
      !make_term(r, object, statement.object, r.object)) {
    return SERD_ERR_BAD_CURIE;
  }
  // A datatype is dropped, but one with an unknown prefix is still a fault of the text.
  if (datatype && datatype->type == SERD_CURIE && !absolute_iri(r, datatype, r.datatype)) return SERD_ERR_BAD_CURIE;
  (*r.sink)(statement);
  return SERD_SUCCESS;
}

}  // namespace

std::optional<TurtleError> read_turtle(std::string_view text, std::string_view base_iri,
                                       const TurtleStatementSink& sink) {
  return read_turtle_texts(std::span<const std::string_view>(&text, 1), base_iri, sink);
}

std::optional<TurtleError> read_turtle_texts(std::span<const std::string_view> texts, std::string_view base_iri,
                                             const TurtleStatementSink& sink) {
  Reading r;
  r.sink = &sink;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i];
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    r.text = text;
    // The library reads C strings; a NUL would end the text early without a word.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
      fail_at(r, nul, "the text holds a NUL character");
    } else if (size_t deep = turtle_too_deep_at(text); deep != std::string_view::npos) {
      fail_at(r, deep, std::string(kTooDeep));
    }
    if (r.error) {
      r.error->text_index = i;
      return r.error;
    }
  }
  // One library reader for every text, so that blank-node labels join across them; each
  // text starts again from the given base and without prefixes.
  std::unique_ptr<SerdReader, void (*)(SerdReader*)> reader(
      serd_reader_new(SERD_TURTLE, &r, nullptr, on_base, on_prefix, on_statement, nullptr), serd_reader_free);
  serd_reader_set_strict(reader.get(), true);
  serd_reader_set_error_sink(reader.get(), on_error, &r);
  r.stack_start = frame_address();
  r.stack_budget = stack_budget_here();
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i];
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::unique_ptr<SerdEnv, void (*)(SerdEnv*)> env(serd_env_new(nullptr), serd_env_free);
    r.env = env.get();
    r.text = text;
    r.consumed = 0;
    r.base = std::string(base_iri);
    SerdStatus status = serd_reader_read_source(reader.get(), read_source, source_error, &r, nullptr, 1);
    if (!r.error && status != SERD_SUCCESS && status != SERD_FAILURE) {
      fail_at(r, r.consumed == 0 ? 0 : r.consumed - 1, reinterpret_cast<const char*>(serd_strerror(status)));
    }
    if (r.error) {
      r.error->text_index = i;
      return r.error;
    }
  }
  return std::nullopt;
}

}  // namespace orv::geocode
