/*
 * Serves reference tables from a map of earlier readings, so that a table is parsed again only
 * after its entry was dropped. Each public reader builds a key from the table kind, the path and
 * the bits of its numeric arguments, then hands a parsing lambda to kept_or_read. That method
 * looks up, reads, stores and trims under one mutex, and failures are stored like successes.
 */
#include "geocode/distribution_reads.hpp"

#include <algorithm>
#include <bit>

#include "geocode/earth_orientation.hpp"
#include "geocode/grid_table.hpp"

namespace orv::geocode {
namespace {

// Doubles compare by bit pattern so the map keeps a strict order even with NaN; the cost is that
// 0.0 and -0.0 are different keys.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

uint64_t bytes_of(const SampledSeries& s) { return (s.times.size() + s.values.size()) * sizeof(double); }

uint64_t bytes_of(const std::vector<CatalogueStar>& stars) {
  uint64_t n = stars.size() * sizeof(CatalogueStar);
  for (const CatalogueStar& s : stars) n += s.name.size();
  return n;
}

}  // namespace

DistributionReads::DistributionReads(std::string root, uint64_t kept_bytes)
    : root_(std::move(root)), budget_(kept_bytes) {}

uint64_t DistributionReads::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

template <class T, class Read>
core::Result<T> DistributionReads::kept_or_read(Key key, Read read) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    // Read under the lock: two checks asking at once still open the file once.
    ++opened_;
    auto result = read();
    Kept kept;
    if (result) {
      kept.bytes = bytes_of(*result);
      kept.value = std::make_shared<const typename T::element_type>(std::move(*result));
    } else {
      // A failed read is remembered too, so later askers get the same error without another open
      // while the entry stays.
      kept.bytes = result.error().size();
      kept.value = core::err(result.error());
    }
    kept_bytes_ += kept.bytes;
    it = kept_.emplace(key, std::move(kept)).first;
    // The new entry still has `used` 0 here, so without the key it would itself count as the
    // oldest.
    drop_beyond_budget(key);
    it = kept_.find(key);
  }
  it->second.used = ++clock_;
  if (const auto* error = std::get_if<core::Error>(&it->second.value)) return *error;
  return std::get<T>(it->second.value);
}

void DistributionReads::drop_beyond_budget(const Key& keep) {
  // The last entry stays even when it alone exceeds the budget. With a budget of 100, an entry of
  // 60 and a new one of 70 total 130, so the 60 goes and 70 remains.
  while (kept_bytes_ > budget_ && kept_.size() > 1) {
    auto oldest = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == kept_.end() || it->second.used < oldest->second.used) oldest = it;
    }
    kept_bytes_ -= oldest->second.bytes;
    kept_.erase(oldest);
  }
}

core::Result<SharedSeries> DistributionReads::grid_record(const std::string& path, double from, double to,
                                                          double max_gap_s) {
  return kept_or_read<SharedSeries>(Key{Table::grid, path, bits(from), bits(to), bits(max_gap_s)},
                                    [&] { return read_grid_frequency_csv(root_, path, from, to, max_gap_s); });
}

core::Result<SharedStars> DistributionReads::star_catalogue(const std::string& path) {
  return kept_or_read<SharedStars>(Key{Table::stars, path},
                                   [&] { return read_star_catalogue_csv(root_, path); });
}

core::Result<SharedSeries> DistributionReads::earth_orientation(const std::string& path, double max_gap_s) {
  return kept_or_read<SharedSeries>(Key{Table::earth_orientation, path, 0, 0, bits(max_gap_s)},
                                    [&] { return read_earth_orientation_csv(root_, path, max_gap_s); });
}

core::Result<SharedSeries> read_grid_distribution(const DatasetDistribution::Local& local, double from, double to,
                                                  double max_gap_s) {
  if (local.reads) return local.reads->grid_record(local.path, from, to, max_gap_s);
  // Its own root: what is opened must be that path, with no link on the way.
  DistributionReads alone(local.path);
  // The returned shared pointer keeps the series alive after `alone` is destroyed.
  return alone.grid_record(local.path, from, to, max_gap_s);
}

}  // namespace orv::geocode
