#pragma once
// Choosing a dataset's data file, and the workspace confinement of local files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "geocode/datasets.hpp"
#include "geocode/distribution_reads.hpp"

namespace orv::geocode {

// Local distributions larger than this are not read.
inline constexpr uint64_t kMaxDistributionBytes = 512ull << 20;

// The local path of the dataset's distribution when it has the format wanted.
// Errors: "{id}: no distribution", "{id}: remote distribution, not fetched",
// "{id}: distribution in another format", or the gap text of a refused one.
core::Result<std::string> pick_distribution(const ReferenceDataset& dataset, const DatasetFormat& wanted);

// The canonical path of a local distribution inside the canonical workspace,
// naming a regular file of at most 512 MiB. Errors (the dataset's gap):
// "the distribution {} lies outside the workspace; it is not read",
// "the distribution {} is not a regular file", "the distribution {} is larger than 512 MiB".
core::Result<std::string> confine_distribution(const DatasetDistribution::Local& local, const std::string& workspace);

// Confines every local distribution once, after the load: its path becomes the
// canonical path inside the workspace, or it is refused with its gap text, which
// pick_distribution then gives. The claim checks read only what this lets through,
// through the one DistributionReads it attaches to all of them.
void confine_dataset_distributions(std::vector<ReferenceDataset>& datasets, const std::string& workspace);

// The dataset's local distribution when it has the format wanted, refused or not.
const DatasetDistribution::Local* local_distribution(const ReferenceDataset& dataset, const DatasetFormat& wanted);

// A local distribution ready to be read: the reads it goes through and its canonical path.
struct DistributionSource {
  std::shared_ptr<DistributionReads> reads;
  std::string path;
};
// For a distribution confine_dataset_distributions saw, its refusal or its
// reads; for one made by code, confine_distribution against `workspace` now.
// Errors: the gap texts of confine_distribution.
core::Result<DistributionSource> distribution_source(const DatasetDistribution::Local& local,
                                                     const std::string& workspace);

// pick_distribution, then confine_distribution.
core::Result<std::string> workspace_distribution_path(const ReferenceDataset& dataset, const DatasetFormat& wanted,
                                                      const std::string& workspace);

}  // namespace orv::geocode
