#pragma once
// Reference datasets read from GeoDCAT-AP catalogues: where and when they apply,
// what they record, where their data file lies, and whether they cover a claim.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "geocode/catalogue_graph.hpp"
#include "geocode/wkt.hpp"

namespace orv::geocode {

inline constexpr std::string_view kVocab = "urn:x-orv:vocab#";

class DistributionReads;

// One byte; the order is the code order.
enum class EmitterKind : uint8_t {
  aircraft = 0,
  synchronous_grid = 1,
  sun = 2,
  scheduled_source = 3,
  atmosphere = 4,
  earth_rotation = 5,
};
inline constexpr EmitterKind kEmitterKinds[] = {
    EmitterKind::aircraft,   EmitterKind::synchronous_grid, EmitterKind::sun,
    EmitterKind::scheduled_source, EmitterKind::atmosphere, EmitterKind::earth_rotation,
};
// "synchronous_grid" (the JSON form).
std::string_view emitter_kind_name(EmitterKind kind);
// "SynchronousGrid" (the form in vocabulary IRIs).
std::string_view emitter_class_name(EmitterKind kind);
// Either form, byte for byte.
std::optional<EmitterKind> emitter_kind_from_name(std::string_view text);

struct SpatialCoverage {
  std::string wkt;  // the literal exactly as written
  Geometry geometry;
};

struct RecordedEmitter {
  std::string id;  // the emitter's node key
  EmitterKind kind = EmitterKind::aircraft;
  std::optional<std::string> area;
  std::optional<double> nominal_hz;
};

struct DatasetFormat {
  enum class Kind { GridFrequencyCsv, StarCatalogueCsv, EarthOrientationCsv, AtmosphereLodCsv, Other };
  Kind kind = Kind::Other;
  std::string other;  // the conformsTo IRI of an Other format, possibly empty

  static DatasetFormat of(Kind kind) { return DatasetFormat{kind, {}}; }
  // Two Other formats are equal when their texts are.
  bool operator==(const DatasetFormat&) const = default;
};

struct DatasetDistribution {
  struct Local {
    std::string path;     // the file IRI's path, percent-decoded
    DatasetFormat format;
    std::string address;  // the file IRI as the catalogue gives it (its authority is checked on reading)
    // Set by confine_dataset_distributions when the file may not be read: the gap text.
    std::optional<std::string> refused;
    // Set by confine_dataset_distributions for a file that may be read: the
    // run's reads, which open it inside the workspace and share its readings.
    std::shared_ptr<DistributionReads> reads = nullptr;
  };
  struct Remote {
    std::string url;
  };
  std::variant<Local, Remote> form;

  const Local* local() const { return std::get_if<Local>(&form); }
  const Remote* remote() const { return std::get_if<Remote>(&form); }
};

struct ReferenceDataset {
  std::string id;  // IRI or "_:" key
  std::optional<std::string> title;
  std::vector<SpatialCoverage> spatial;
  std::optional<std::pair<double, double>> temporal;  // Unix seconds, end >= start
  std::vector<RecordedEmitter> recorded_emitters;
  std::set<EmitterKind> provides;
  std::optional<DatasetDistribution> distribution;
  std::optional<double> accuracy_hz;
  std::optional<double> accuracy_s;
  std::optional<std::string> access_rights;
  std::optional<std::string> license;
  bool built_in = false;
};

struct CatalogueLoad {
  std::vector<ReferenceDataset> datasets;
  std::vector<std::string> warnings;  // each led by its dataset's id
};

// Fails only when the graph cannot be built, with the graph's error text.
core::Result<CatalogueLoad> load_catalogue_turtle(std::string_view text, std::string_view base_iri);
// Every catalogue text of a workspace in one load (see build_merged_catalogue_graph).
core::Result<CatalogueLoad> load_merged_catalogue_turtle(std::span<const std::string_view> texts,
                                                         std::string_view base_iri);
ReferenceDataset read_catalogue_dataset(const CatalogueGraph& graph, std::string_view subject,
                                        std::vector<std::string>& warnings);
// A full date-time, or a plain YYYY-MM-DD at midnight UTC (one day later for an end).
std::optional<double> parse_temporal_bound(std::string_view text, bool is_end);
std::optional<double> instant_time_value(const CatalogueGraph& graph, std::string_view node, bool is_end);
// The path of a "file://" address: "localhost" dropped, percent escapes decoded.
std::string file_address_path(std::string_view address);

// Window ends in Unix seconds, both included.
bool dataset_covers_claim(const ReferenceDataset& dataset, double claim_lon, double claim_lat, double radius_m,
                          double window_from, double window_to);

}  // namespace orv::geocode
