#pragma once
// The statements of one catalogue text, keyed by subject, with the few lookups
// the dataset reader asks of them.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace orv::geocode {

inline constexpr std::string_view kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
inline constexpr std::string_view kDcatDataset = "http://www.w3.org/ns/dcat#Dataset";

enum class ObjectKind { node, literal };

struct Statement {
  std::string predicate;  // absolute IRI
  ObjectKind object_kind = ObjectKind::node;
  // An IRI, a blank node's key ("_:" and its label) or a literal's lexical form.
  std::string object;
};

// Looks keys up by view, so that a lookup copies no text.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

struct CatalogueGraph {
  // Subject key -> statements in document order. Iteration order is not used.
  std::unordered_map<std::string, std::vector<Statement>, KeyHash, std::equal_to<>> subjects;
};

// Error: the base's fault, or "Parser error at line {} column {}: {}" and its
// two longer forms; no statement of a failing text is kept.
core::Result<CatalogueGraph> build_catalogue_graph(std::string_view text, std::string_view base_iri);
// The catalogue files of a workspace as one graph: each text resolves against the
// base without the prefixes or base of the texts before it; blank labels join.
core::Result<CatalogueGraph> build_merged_catalogue_graph(std::span<const std::string_view> texts,
                                                          std::string_view base_iri);

std::vector<std::string_view> graph_node_objects(const CatalogueGraph& graph, std::string_view subject,
                                                 std::string_view predicate);
std::vector<std::string> graph_literal_objects(const CatalogueGraph& graph, std::string_view subject,
                                               std::string_view predicate);
std::optional<std::string> graph_first_literal(const CatalogueGraph& graph, std::string_view subject,
                                               std::string_view predicate);
// Subjects typed dcat:Dataset, each once, in ascending byte order.
std::vector<std::string> dataset_subjects(const CatalogueGraph& graph);

}  // namespace orv::geocode
