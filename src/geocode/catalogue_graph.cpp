/*
 * Reads Turtle texts into statements grouped by subject and answers lookups on them. The reader
 * hands each statement to a sink that stores it under its subject's key, so a subject's statements
 * keep document order. Lookups scan that one list and treat an unknown subject like one without
 * matches. A fault in the base or in a text gives an error instead of a graph.
 */
#include "geocode/catalogue_graph.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "geocode/iri.hpp"
#include "geocode/turtle_reader.hpp"

namespace orv::geocode {
namespace {

// Blank nodes have the same key as subject and as object, so a node object found by a lookup can
// be passed back as the next subject.
std::string term_key(const TurtleTerm& term) {
  if (term.kind == TermKind::blank) return "_:" + std::string(term.text);
  return std::string(term.text);
}

// Positions counted from 1; the three forms by the length of the faulty stretch.
std::string parser_error_text(const TurtleError& e) {
  uint64_t line = e.line + 1, column = e.column + 1;
  uint64_t end_line = e.end_line + 1, end_column = e.end_column + 1;
  // A stretch of at most one column gets the short form: zero-based columns 5 to 6 become 6 to 7,
  // and 7 <= 6 + 1 holds.
  if (end_line == line && end_column <= column + 1) {
    return fmt::format("Parser error at line {} column {}: {}", line, column, e.description);
  }
  if (end_line == line) {
    return fmt::format("Parser error at line {} between columns {} and {}: {}", line, column, end_column,
                       e.description);
  }
  return fmt::format("Parser error between line {} column {} and line {} column {}: {}", line, column, end_line,
                     end_column, e.description);
}

const std::vector<Statement>* statements_of(const CatalogueGraph& graph, std::string_view subject) {
  auto it = graph.subjects.find(subject);
  return it == graph.subjects.end() ? nullptr : &it->second;
}

}  // namespace

core::Result<CatalogueGraph> build_catalogue_graph(std::string_view text, std::string_view base_iri) {
  return build_merged_catalogue_graph(std::span<const std::string_view>(&text, 1), base_iri);
}

core::Result<CatalogueGraph> build_merged_catalogue_graph(std::span<const std::string_view> texts,
                                                          std::string_view base_iri) {
  if (auto fault = absolute_iri_fault(base_iri)) return core::err(*fault);
  CatalogueGraph graph;
  auto sink = [&](const TurtleStatement& s) {
    Statement statement;
    statement.predicate = std::string(s.predicate.text);
    // Whatever is not a literal counts as a node, blank nodes included.
    statement.object_kind = s.object.kind == TermKind::literal ? ObjectKind::literal : ObjectKind::node;
    statement.object = term_key(s.object);
    std::string key = term_key(s.subject);
    auto it = graph.subjects.find(key);
    // The key is moved only when the subject is new; the iterator then serves both cases.
    if (it == graph.subjects.end()) it = graph.subjects.emplace(std::move(key), std::vector<Statement>{}).first;
    it->second.push_back(std::move(statement));
  };
  // An empty list of texts also takes the second reader.
  auto error = texts.size() == 1 ? read_turtle(texts[0], base_iri, sink) : read_turtle_texts(texts, base_iri, sink);
  // Statements stored before the fault are dropped with the local graph.
  if (error) return core::err(parser_error_text(*error));
  return graph;
}

std::vector<std::string_view> graph_node_objects(const CatalogueGraph& graph, std::string_view subject,
                                                 std::string_view predicate) {
  // The views point into the graph's own strings, so the graph must outlive them and stay
  // unchanged meanwhile.
  std::vector<std::string_view> out;
  if (const auto* statements = statements_of(graph, subject)) {
    for (const auto& s : *statements) {
      if (s.object_kind == ObjectKind::node && s.predicate == predicate) out.emplace_back(s.object);
    }
  }
  return out;
}

std::vector<std::string> graph_literal_objects(const CatalogueGraph& graph, std::string_view subject,
                                               std::string_view predicate) {
  std::vector<std::string> out;
  if (const auto* statements = statements_of(graph, subject)) {
    for (const auto& s : *statements) {
      if (s.object_kind == ObjectKind::literal && s.predicate == predicate) out.push_back(s.object);
    }
  }
  return out;
}

std::optional<std::string> graph_first_literal(const CatalogueGraph& graph, std::string_view subject,
                                               std::string_view predicate) {
  if (const auto* statements = statements_of(graph, subject)) {
    // The first match in document order wins; later literals of the same predicate are ignored.
    for (const auto& s : *statements) {
      if (s.object_kind == ObjectKind::literal && s.predicate == predicate) return s.object;
    }
  }
  return std::nullopt;
}

std::vector<std::string> dataset_subjects(const CatalogueGraph& graph) {
  std::vector<std::string> out;
  for (const auto& [key, statements] : graph.subjects) {
    // Stops at the first matching type, so a subject typed twice is still listed once.
    bool typed = std::any_of(statements.begin(), statements.end(), [](const Statement& s) {
      return s.object_kind == ObjectKind::node && s.predicate == kRdfType && s.object == kDcatDataset;
    });
    if (typed) out.push_back(key);
  }
  // The map's iteration order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orv::geocode
