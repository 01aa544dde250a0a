#pragma once
// Choosing a dataset's data file, and the workspace confinement of local files.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "geocode/datasets.hpp"

namespace orv::geocode {

// Local distributions larger than this are not read.
inline constexpr uint64_t kMaxDistributionBytes = 512ull << 20;

// The local path of the dataset's distribution when it has the format wanted.
// Errors: "{id}: no distribution", "{id}: remote distribution, not fetched",
// "{id}: distribution in another format".
core::Result<std::string> pick_distribution(const ReferenceDataset& dataset, const DatasetFormat& wanted);

// The canonical path of a local distribution inside the canonical workspace,
// naming a regular file of at most 512 MiB. Errors (the dataset's gap):
// "the distribution {} lies outside the workspace; it is not read",
// "the distribution {} is not a regular file", "the distribution {} is larger than 512 MiB".
core::Result<std::string> confine_distribution(const DatasetDistribution::Local& local, const std::string& workspace);

// pick_distribution, then confine_distribution.
core::Result<std::string> workspace_distribution_path(const ReferenceDataset& dataset, const DatasetFormat& wanted,
                                                      const std::string& workspace);

}  // namespace orv::geocode
