#pragma once
// The reference tables of one claim test run, read from inside the workspace:
// each distinct reading of a table is opened through the confined open once
// and shared by every check that asks for it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "geocode/datasets.hpp"
#include "geocode/reference_tables.hpp"
#include "geocode/sampled_series.hpp"

namespace orv::geocode {

using SharedSeries = std::shared_ptr<const SampledSeries>;
using SharedStars = std::shared_ptr<const std::vector<CatalogueStar>>;

// Readings kept at most, counted as their samples' bytes: beyond, the least
// recently asked is dropped (and read again should a check ask for it).
inline constexpr uint64_t kKeptReadingBytes = 256ull << 20;

class DistributionReads {
 public:
  // `root`: the canonical folder every table must lie in when it is opened;
  // `kept_bytes`: the budget of the readings kept.
  explicit DistributionReads(std::string root, uint64_t kept_bytes = kKeptReadingBytes);
  DistributionReads(const DistributionReads&) = delete;
  DistributionReads& operator=(const DistributionReads&) = delete;
  const std::string& root() const { return root_; }

  // read_grid_frequency_csv over [from, to], shared by (path, from, to, max_gap_s).
  core::Result<SharedSeries> grid_record(const std::string& path, double from, double to, double max_gap_s);
  // read_star_catalogue_csv, shared by path.
  core::Result<SharedStars> star_catalogue(const std::string& path);
  // read_earth_orientation_csv, shared by (path, max_gap_s).
  core::Result<SharedSeries> earth_orientation(const std::string& path, double max_gap_s);

  // Tables opened so far: one for each distinct reading still kept or dropped.
  uint64_t opened() const;

 private:
  enum class Table { grid, stars, earth_orientation };
  struct Key {
    Table table;
    std::string path;
    uint64_t from = 0, to = 0, gap = 0;  // the bits of the doubles: NaN keys too
    auto operator<=>(const Key&) const = default;
  };
  struct Kept {
    std::variant<core::Error, SharedSeries, SharedStars> value;
    uint64_t bytes = 0;
    uint64_t used = 0;
  };
  template <class T, class Read>
  core::Result<T> kept_or_read(Key key, Read read);
  void drop_beyond_budget(const Key& keep);

  std::string root_;
  uint64_t budget_;
  mutable std::mutex mutex_;
  std::map<Key, Kept> kept_;
  uint64_t kept_bytes_ = 0;
  uint64_t clock_ = 0;
  uint64_t opened_ = 0;
};

// The grid record of a local distribution over [from, to]: through the reads
// its confinement attached, or, for a distribution made by code and never
// confined, read only as the very canonical path it names.
core::Result<SharedSeries> read_grid_distribution(const DatasetDistribution::Local& local, double from, double to,
                                                  double max_gap_s);

}  // namespace orv::geocode
