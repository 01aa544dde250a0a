/*
 * Turns the graph of a catalogue into ReferenceDataset records and tests whether such a record
 * covers a claim. Both loaders build a graph and hand it to read_every_dataset, which fills one
 * record per subject through read_catalogue_dataset. The helpers there share the record and a
 * warnings list: a missing or unreadable part leaves its field empty and does not fail the load.
 * Their order matters, since the distribution's format depends on the emitter kinds gathered
 * before it. dataset_covers_claim needs only the finished record, not the graph.
 */
#include "geocode/datasets.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/number_text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"

namespace orv::geocode {
namespace {

constexpr std::string_view kDcat = "http://www.w3.org/ns/dcat#";
constexpr std::string_view kDct = "http://purl.org/dc/terms/";
constexpr std::string_view kTime = "http://www.w3.org/2006/time#";
constexpr std::string_view kLocnGeometry = "http://www.w3.org/ns/locn#geometry";

// The prefixes passed in are compile-time constants, so the strings below can be built from them
// during static initialisation.
std::string iri(std::string_view ns, std::string_view local) { return std::string(ns) + std::string(local); }

// The predicates read, made once.
const std::string kDcatAccessURL = iri(kDcat, "accessURL");
const std::string kDcatBbox = iri(kDcat, "bbox");
const std::string kDcatDistribution = iri(kDcat, "distribution");
const std::string kDcatDownloadURL = iri(kDcat, "downloadURL");
const std::string kDcatMediaType = iri(kDcat, "mediaType");
const std::string kDctAccessRights = iri(kDct, "accessRights");
const std::string kDctConformsTo = iri(kDct, "conformsTo");
const std::string kDctLicense = iri(kDct, "license");
const std::string kDctSpatial = iri(kDct, "spatial");
const std::string kDctTemporal = iri(kDct, "temporal");
const std::string kDctTitle = iri(kDct, "title");
const std::string kVocabAccuracyHz = iri(kVocab, "accuracy_hz");
const std::string kVocabAccuracyS = iri(kVocab, "accuracy_s");
const std::string kVocabArea = iri(kVocab, "area");
const std::string kVocabNominalHz = iri(kVocab, "nominal_hz");
const std::string kVocabProvides = iri(kVocab, "provides");
const std::string kVocabRecords = iri(kVocab, "records");

struct KindNames {
  EmitterKind kind;
  std::string_view name;
  std::string_view class_name;
};
// Rows must stand in the order of the EmitterKind codes, because the name functions index this
// table by the enum's value. A new kind needs its row at the matching place.
constexpr KindNames kKindNames[] = {
    {EmitterKind::aircraft, "aircraft", "Aircraft"},
    {EmitterKind::synchronous_grid, "synchronous_grid", "SynchronousGrid"},
    {EmitterKind::sun, "sun", "Sun"},
    {EmitterKind::scheduled_source, "scheduled_source", "ScheduledSource"},
    {EmitterKind::atmosphere, "atmosphere", "Atmosphere"},
    {EmitterKind::earth_rotation, "earth_rotation", "EarthRotation"},
};

// The whole lexical form as a number; blanks around it make it unreadable.
std::optional<double> literal_number(const std::optional<std::string>& literal) {
  if (!literal) return std::nullopt;
  return core::parse_decimal(*literal);
}

// Returns an owned copy, so the result does not depend on the graph's own storage. Further objects
// of the predicate are ignored.
std::optional<std::string> first_node(const CatalogueGraph& graph, std::string_view subject,
                                      std::string_view predicate) {
  auto nodes = graph_node_objects(graph, subject, predicate);
  if (nodes.empty()) return std::nullopt;
  return std::string(nodes.front());
}

void read_spatial(const CatalogueGraph& graph, ReferenceDataset& d, std::vector<std::string>& warnings) {
  for (std::string_view node : graph_node_objects(graph, d.id, kDctSpatial)) {
    auto literals = graph_literal_objects(graph, node, kLocnGeometry);
    // Bounding boxes are added to the geometries, not used as a fallback, so a node with both
    // contributes both to the coverage.
    for (auto& bbox : graph_literal_objects(graph, node, kDcatBbox)) literals.push_back(std::move(bbox));
    if (literals.empty()) warnings.push_back(fmt::format("{}: spatial coverage {} has no WKT geometry", d.id, node));
    for (auto& literal : literals) {
      if (auto geometry = parse_wkt_geometry(literal)) {
        // The literal is moved only after it has been parsed; its exact text is kept beside the
        // geometry.
        d.spatial.push_back(SpatialCoverage{std::move(literal), std::move(*geometry)});
      } else {
        // One unreadable literal costs a warning only; the node's other literals are still taken.
        warnings.push_back(fmt::format("{}: a spatial literal is not WGS 84 WKT", d.id));
      }
    }
  }
}

// A date literal first, else the instant node of the time ontology.
std::optional<double> temporal_bound(const CatalogueGraph& graph, std::string_view node, bool is_end) {
  if (auto literal = graph_first_literal(graph, node, iri(kDcat, is_end ? "endDate" : "startDate"))) {
    // A date literal that cannot be parsed does not end the search; the instant node below still
    // gets its turn.
    if (auto t = parse_temporal_bound(*literal, is_end)) return t;
  }
  if (auto instant = first_node(graph, node, iri(kTime, is_end ? "hasEnd" : "hasBeginning"))) {
    return instant_time_value(graph, *instant, is_end);
  }
  return std::nullopt;
}

// Takes the first temporal node whose two bounds are readable and in order, and ignores those
// after it. Nodes that fail are skipped silently, so the single warning at the end covers both a
// dataset with no temporal node and one whose nodes were all unusable.
void read_temporal(const CatalogueGraph& graph, ReferenceDataset& d, std::vector<std::string>& warnings) {
  for (std::string_view node : graph_node_objects(graph, d.id, kDctTemporal)) {
    auto start = temporal_bound(graph, node, false);
    if (!start) continue;
    auto end = temporal_bound(graph, node, true);
    if (!end) continue;
    // Keeps the rule that end >= start. Equal bounds pass and stand for a single instant.
    if (*end < *start) continue;
    d.temporal = std::make_pair(*start, *end);
    return;
  }
  warnings.push_back(fmt::format("{}: no readable temporal coverage", d.id));
}

void read_emitters(const CatalogueGraph& graph, ReferenceDataset& d, std::vector<std::string>& warnings) {
  for (std::string_view node : graph_node_objects(graph, d.id, kVocabRecords)) {
    std::optional<EmitterKind> kind;
    for (std::string_view type : graph_node_objects(graph, node, kRdfType)) {
      // A node may carry types from other vocabularies, which are passed over. The first type with
      // a known name after the prefix decides: kVocab followed by "Sun" gives EmitterKind::sun.
      if (type.size() >= kVocab.size() && type.starts_with(kVocab)) {
        kind = emitter_kind_from_name(type.substr(kVocab.size()));
        if (kind) break;
      }
    }
    if (!kind) {
      warnings.push_back(fmt::format("{}: recorded emitter {} has no orv emitter class", d.id, node));
      continue;
    }
    RecordedEmitter emitter;
    emitter.id = std::string(node);
    emitter.kind = *kind;
    emitter.area = graph_first_literal(graph, node, kVocabArea);
    // An unreadable frequency leaves nominal_hz empty, but the emitter is still recorded.
    emitter.nominal_hz = literal_number(graph_first_literal(graph, node, kVocabNominalHz));
    d.recorded_emitters.push_back(std::move(emitter));
  }
}

// The tests run in order and the first match wins. An explicit GridFrequencyCsv comes first, then
// the media type for datasets that provide synchronous_grid, then the other known formats.
// d.provides must therefore be complete before this is called.
DatasetFormat distribution_format(const CatalogueGraph& graph, std::string_view node, const ReferenceDataset& d) {
  auto conforms = graph_node_objects(graph, node, kDctConformsTo);
  auto conforms_to = [&](std::string_view local) {
    std::string wanted = iri(kVocab, local);
    return std::find(conforms.begin(), conforms.end(), wanted) != conforms.end();
  };
  using Kind = DatasetFormat::Kind;
  if (conforms_to("GridFrequencyCsv")) return DatasetFormat::of(Kind::GridFrequencyCsv);
  if (d.provides.contains(EmitterKind::synchronous_grid)) {
    std::vector<std::string> media;
    for (auto n : graph_node_objects(graph, node, kDcatMediaType)) media.emplace_back(n);
    for (auto& l : graph_literal_objects(graph, node, kDcatMediaType)) media.push_back(std::move(l));
    for (const auto& m : media) {
      // Matching the end accepts both the plain literal "text/csv" and a media type IRI whose last
      // part is text/csv.
      if (m.ends_with("text/csv")) return DatasetFormat::of(Kind::GridFrequencyCsv);
    }
  }
  if (conforms_to("StarCatalogueCsv")) return DatasetFormat::of(Kind::StarCatalogueCsv);
  if (conforms_to("EarthOrientationCsv")) return DatasetFormat::of(Kind::EarthOrientationCsv);
  if (conforms_to("AtmosphereLodCsv")) return DatasetFormat::of(Kind::AtmosphereLodCsv);
  // The first conformsTo IRI is kept because equality of two Other formats compares this text.
  return DatasetFormat{Kind::Other, conforms.empty() ? std::string() : std::string(conforms.front())};
}

// Only the first distribution node is read, and its download address is preferred to its access
// address. Without either, d.distribution stays empty and no warning is given.
void read_distribution(const CatalogueGraph& graph, ReferenceDataset& d) {
  auto node = first_node(graph, d.id, kDcatDistribution);
  if (!node) return;
  auto address = first_node(graph, *node, kDcatDownloadURL);
  if (!address) address = first_node(graph, *node, kDcatAccessURL);
  if (!address) return;
  if (address->starts_with("file://")) {
    // The address is stored unchanged beside the decoded path because confine_distribution works
    // from the address whenever there is one, and checks its authority there.
    d.distribution = DatasetDistribution{DatasetDistribution::Local{
        file_address_path(*address), distribution_format(graph, *node, d), *address, std::nullopt}};
  } else {
    d.distribution = DatasetDistribution{DatasetDistribution::Remote{*address}};
  }
}

}  // namespace

// Reads the table by position, so the value must be one of the declared kinds.
std::string_view emitter_kind_name(EmitterKind kind) { return kKindNames[static_cast<size_t>(kind)].name; }
std::string_view emitter_class_name(EmitterKind kind) { return kKindNames[static_cast<size_t>(kind)].class_name; }

std::optional<EmitterKind> emitter_kind_from_name(std::string_view text) {
  for (const auto& k : kKindNames) {
    if (text == k.name || text == k.class_name) return k.kind;
  }
  return std::nullopt;
}

std::string file_address_path(std::string_view address) {
  std::string_view rest = address.substr(std::min<size_t>(7, address.size()));
  if (rest.starts_with("localhost")) rest.remove_prefix(9);
  std::string bytes;
  bytes.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    // The bound keeps both digits inside the text. A '%' without two hex digits after it is copied
    // as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && core::hex_digit_value(rest[i + 1]) >= 0 && core::hex_digit_value(rest[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(core::hex_digit_value(rest[i + 1]) * 16 + core::hex_digit_value(rest[i + 2])));
      i += 2;
    } else {
      bytes.push_back(rest[i]);
    }
  }
  // The drive-letter rule of /C:/... paths belongs to another platform and is not applied here.
  return core::decode_utf8_lossy(bytes);
}

std::optional<double> parse_temporal_bound(std::string_view raw, bool is_end) {
  // A full date-time is returned as it is, whatever is_end says; only a plain date is widened.
  if (auto t = core::parse_timestamp(raw)) return t;
  std::string_view text = core::trim_white_space(raw);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = core::read_int_field(text, 0, 4);
  auto month = core::read_int_field(text, 5, 2);
  auto day = core::read_int_field(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  double seconds = static_cast<double>(core::days_from_civil(*year, *month, *day)) * 86400.0;
  // An end date takes in its whole day. 1970-01-02 is day 1, so it gives 86400 as a start and
  // 172800 as an end.
  return is_end ? seconds + 86400.0 : seconds;
}

std::optional<double> instant_time_value(const CatalogueGraph& graph, std::string_view node, bool is_end) {
  for (std::string_view local : {"inXSDDateTimeStamp", "inXSDDateTime", "inXSDDate"}) {
    // The first property present decides. If its text is unreadable the result is empty, and the
    // later properties are not tried.
    if (auto literal = graph_first_literal(graph, node, iri(kTime, local))) return parse_temporal_bound(*literal, is_end);
  }
  return std::nullopt;
}

// Fills one record and cannot report failure; problems show as empty fields or entries in
// warnings. The id is set first because the helpers look up the dataset's triples by it.
ReferenceDataset read_catalogue_dataset(const CatalogueGraph& graph, std::string_view subject,
                                        std::vector<std::string>& warnings) {
  ReferenceDataset d;
  d.id = std::string(subject);
  read_spatial(graph, d, warnings);
  read_temporal(graph, d, warnings);
  read_emitters(graph, d, warnings);
  for (const auto& text : graph_literal_objects(graph, d.id, kVocabProvides)) {
    // Names that match no emitter kind are dropped without a warning.
    if (auto kind = emitter_kind_from_name(text)) d.provides.insert(*kind);
  }
  // A kind the dataset records also counts as provided. This must come before read_distribution,
  // which consults d.provides to recognise grid CSV files.
  for (const auto& e : d.recorded_emitters) d.provides.insert(e.kind);
  read_distribution(graph, d);
  d.title = graph_first_literal(graph, d.id, kDctTitle);
  d.accuracy_hz = literal_number(graph_first_literal(graph, d.id, kVocabAccuracyHz));
  d.accuracy_s = literal_number(graph_first_literal(graph, d.id, kVocabAccuracyS));
  d.access_rights = first_node(graph, d.id, kDctAccessRights);
  d.license = first_node(graph, d.id, kDctLicense);
  d.built_in = false;
  return d;
}

namespace {

CatalogueLoad read_every_dataset(const CatalogueGraph& graph) {
  CatalogueLoad load;
  for (const auto& subject : dataset_subjects(graph)) {
    load.datasets.push_back(read_catalogue_dataset(graph, subject, load.warnings));
  }
  return load;
}

}  // namespace

core::Result<CatalogueLoad> load_catalogue_turtle(std::string_view text, std::string_view base_iri) {
  auto graph = build_catalogue_graph(text, base_iri);
  if (!graph) return core::err(graph.error());
  return read_every_dataset(*graph);
}

core::Result<CatalogueLoad> load_merged_catalogue_turtle(std::span<const std::string_view> texts,
                                                         std::string_view base_iri) {
  auto graph = build_merged_catalogue_graph(texts, base_iri);
  if (!graph) return core::err(graph.error());
  return read_every_dataset(*graph);
}

// A claim is covered when at least one geometry lies within the radius and the time spans meet.
// Built-in datasets cover every claim; others without spatial or without temporal coverage cover
// none.
bool dataset_covers_claim(const ReferenceDataset& dataset, double claim_lon, double claim_lat, double radius_m,
                          double window_from, double window_to) {
  if (dataset.built_in) return true;
  auto near = [&](const Geometry& g) {
    if (const auto* point = std::get_if<Point>(&g)) {
      LocalOffset o = local_offset(point->position, claim_lon, claim_lat);
      // Straight-line distance from the two offsets, with the limit included: offsets of 300 and
      // 400 give 500, which a radius of 500 still reaches.
      return radius_m >= std::sqrt(o.north * o.north + o.east * o.east);
    }
    if (const auto* polygon = std::get_if<Polygon>(&g)) {
      return polygon_near_or_contains(polygon->rings, claim_lon, claim_lat, radius_m);
    }
    for (const auto& rings : std::get<MultiPolygon>(g).polygons) {
      if (polygon_near_or_contains(rings, claim_lon, claim_lat, radius_m)) return true;
    }
    return false;
  };
  bool place = std::any_of(dataset.spatial.begin(), dataset.spatial.end(),
                           [&](const SpatialCoverage& s) { return near(s.geometry); });
  if (!place || !dataset.temporal) return false;
  // Both spans include their ends, so touching is enough: coverage 100 to 200 meets a window of
  // 200 to 300, since 300 >= 100 and 200 >= 200.
  return window_to >= dataset.temporal->first && dataset.temporal->second >= window_from;
}

}  // namespace orv::geocode
