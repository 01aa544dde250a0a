#pragma once
// The one narrow door to the Turtle library: a whole text read in one pass against
// a base IRI, statements delivered in document order with absolute IRIs, blank
// node labels and literal lexical forms. Nothing else of the library leaks out.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::geocode {

enum class TermKind { iri, blank, literal };

struct TurtleTerm {
  TermKind kind = TermKind::iri;
  // An absolute IRI, a blank node's label without "_:", or a literal's lexical form.
  std::string_view text;
};

struct TurtleStatement {
  TurtleTerm subject;
  TurtleTerm predicate;
  TurtleTerm object;
};

// The first fault of a read; positions zero-based, the end one past the stretch.
struct TurtleError {
  uint64_t line = 0;
  uint64_t column = 0;
  uint64_t end_line = 0;
  uint64_t end_column = 0;
  std::string description;
  size_t text_index = 0;  // which of several texts read together
};

using TurtleStatementSink = std::function<void(const TurtleStatement&)>;

// Reads `text` against the absolute `base_iri` (checked by the caller). Strict:
// the first error ends the read. The terms' texts live only during the call.
std::optional<TurtleError> read_turtle(std::string_view text, std::string_view base_iri,
                                       const TurtleStatementSink& sink);
// Several texts read as one document would be, with one difference: each starts
// again from `base_iri` without prefixes (a leading byte-order mark is dropped, as for one text),
// so no text's @base or @prefix reaches the next. Blank-node labels join across texts.
std::optional<TurtleError> read_turtle_texts(std::span<const std::string_view> texts, std::string_view base_iri,
                                             const TurtleStatementSink& sink);

}  // namespace orv::geocode
