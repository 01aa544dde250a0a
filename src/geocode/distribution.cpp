#include "geocode/distribution.hpp"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "geocode/iri.hpp"
#include "platform/files.hpp"

namespace orv::geocode {
namespace {

// The raw bytes of a file IRI's path when its authority is empty or "localhost"
// and no escape decodes to NUL; none otherwise.
std::optional<std::string> file_iri_path(std::string_view address) {
  if (!address.starts_with("file://")) return std::nullopt;
  std::string_view rest = address.substr(7);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view encoded = rest.substr(slash);
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%' && i + 2 < encoded.size() && core::hex_digit_value(encoded[i + 1]) >= 0 && core::hex_digit_value(encoded[i + 2]) >= 0) {
      c = static_cast<char>(core::hex_digit_value(encoded[i + 1]) * 16 + core::hex_digit_value(encoded[i + 2]));
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  return path;
}

// The address a refusal names: the catalogue's, else the path made by code.
const std::string& shown_address(const DatasetDistribution::Local& local) {
  return local.address.empty() ? local.path : local.address;
}

core::Error outside_workspace(const DatasetDistribution::Local& local) {
  return core::err(fmt::format("the distribution {} lies outside the workspace; it is not read", shown_address(local)));
}

// Inside `folder` component by component: "/ws" holds "/ws/a", never "/ws2/a".
bool inside_folder(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

}  // namespace

core::Result<std::string> pick_distribution(const ReferenceDataset& dataset, const DatasetFormat& wanted) {
  if (!dataset.distribution) return core::err(fmt::format("{}: no distribution", dataset.id));
  const auto* local = dataset.distribution->local();
  if (!local) return core::err(fmt::format("{}: remote distribution, not fetched", dataset.id));
  if (!(local->format == wanted)) return core::err(fmt::format("{}: distribution in another format", dataset.id));
  if (local->refused) return core::err(*local->refused);
  return local->path;
}

void confine_dataset_distributions(std::vector<ReferenceDataset>& datasets, const std::string& workspace) {
  auto root = platform::canonical_path(workspace);
  // Without a root confine_distribution refuses every file, so no reads are needed.
  const auto reads = root ? std::make_shared<DistributionReads>(*root) : nullptr;
  // Many datasets may name one file: each (address, path) is confined once.
  std::map<std::pair<std::string, std::string>, core::Result<std::string>> confined;
  for (auto& dataset : datasets) {
    if (!dataset.distribution) continue;
    auto* local = std::get_if<DatasetDistribution::Local>(&dataset.distribution->form);
    if (!local || local->refused) continue;
    auto key = std::make_pair(local->address, local->path);
    auto it = confined.find(key);
    if (it == confined.end()) it = confined.emplace(std::move(key), confine_distribution(*local, workspace)).first;
    const core::Result<std::string>& path = it->second;
    if (path) {
      local->path = *path;
      local->reads = reads;
    } else {
      local->refused = path.error();
    }
  }
}

const DatasetDistribution::Local* local_distribution(const ReferenceDataset& dataset, const DatasetFormat& wanted) {
  if (!dataset.distribution) return nullptr;
  const auto* local = dataset.distribution->local();
  return local && local->format == wanted ? local : nullptr;
}

core::Result<DistributionSource> distribution_source(const DatasetDistribution::Local& local,
                                                     const std::string& workspace) {
  if (local.refused) return core::err(*local.refused);
  if (local.reads) return DistributionSource{local.reads, local.path};
  auto path = confine_distribution(local, workspace);
  if (!path) return core::err(path.error());
  // Confinement made the path canonical, so the root is too.
  auto root = platform::canonical_path(workspace);
  if (!root) return outside_workspace(local);
  return DistributionSource{std::make_shared<DistributionReads>(*root), std::move(*path)};
}

core::Result<std::string> confine_distribution(const DatasetDistribution::Local& local, const std::string& workspace) {
  const std::string& shown = shown_address(local);
  auto root = platform::canonical_path(workspace);
  if (!root) return outside_workspace(local);
  std::optional<std::string> path;
  if (local.address.empty()) {
    // A path made by code rather than read from a catalogue: relative ones start at the workspace.
    if (local.path.empty() || local.path.find('\0') != std::string::npos) return outside_workspace(local);
    path = local.path.starts_with('/') ? local.path : platform::join_path(*root, local.path);
  } else {
    path = file_iri_path(local.address);
    if (!path) return outside_workspace(local);
  }
  auto real = platform::canonical_path(*path);
  if (!real) {
    // Only a missing file that would lie inside is named as missing; elsewhere nothing is told.
    std::string lexical = remove_dot_segments(*path);
    if (inside_folder(lexical, *root) || inside_folder(lexical, remove_dot_segments(workspace))) {
      return core::err(real.error());
    }
    return outside_workspace(local);
  }
  if (!inside_folder(*real, *root)) return outside_workspace(local);
  auto info = platform::stat_path(*real);
  if (!info) return core::err(fmt::format("{}: {}", shown, info.error()));
  if (info->type != platform::EntryType::regular) {
    return core::err(fmt::format("the distribution {} is not a regular file", shown));
  }
  if (info->size > kMaxDistributionBytes) {
    return core::err(fmt::format("the distribution {} is larger than 512 MiB", shown));
  }
  return *real;
}

core::Result<std::string> workspace_distribution_path(const ReferenceDataset& dataset, const DatasetFormat& wanted,
                                                      const std::string& workspace) {
  auto picked = pick_distribution(dataset, wanted);
  if (!picked) return picked;
  return confine_distribution(*dataset.distribution->local(), workspace);
}

}  // namespace orv::geocode
