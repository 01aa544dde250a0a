#include "studio/workspace/series_view.hpp"

#include <algorithm>

#include "core/series.hpp"
#include "ingest/activity.hpp"
#include "ingest/activity_file.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

std::vector<uint64_t> index_range_values(uint64_t n, uint64_t k, uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  if (n == 0 || to <= from) return out;
  out.reserve(static_cast<size_t>(to - from));
  for (uint64_t i = from; i < to; ++i) {
    // k of 1 would divide by zero; it can only mean the first item.
    if (k <= 1) {
      out.push_back(0);
      continue;
    }
    // 128 bits for the product, so a long list cannot wrap around.
    unsigned __int128 product = static_cast<unsigned __int128>(i) * (n - 1);
    out.push_back(static_cast<uint64_t>(product / (k - 1)));
  }
  return out;
}

namespace {

// Every index when the list fits, else the thinned ones.
std::vector<uint64_t> kept_indices(uint64_t n, uint64_t limit) {
  if (n <= limit) return index_range_values(n, n, 0, n);
  return index_range_values(n, limit, 0, limit);
}

core::Json empty_series() {
  core::Json out = core::Json::object();
  out["channels"] = core::Json::object();
  out["fixes"] = core::Json::array();
  return out;
}

}  // namespace

core::Result<core::Json> activity_series(const std::string& workspace, const std::string& path) {
  auto file = open_workspace_file(workspace, path);
  if (!file) return core::err(file.error());
  if (file->entry.kind != FileKind::Activity) return empty_series();

  core::Json out = core::Json::object();
  {
    auto bytes = ingest::read_activity_file(file->full_path);
    if (!bytes) return core::err(bytes.error());
    auto activity = ingest::read_activity(file->entry.name, std::string_view(*bytes));
    if (!activity) return core::err(ingest::format_ingest_error(activity.error()));
    bytes->clear();
    bytes->shrink_to_fit();

    const auto& fixes = activity->fixes;
    core::Json fix_list = core::Json::array();
    for (uint64_t i : kept_indices(fixes.size(), kSeriesFixLimit)) {
      const auto& fix = fixes[static_cast<size_t>(i)];
      fix_list.push_back(core::Json::array({fix.time, fix.lat, fix.lon}));
    }
    out["fixes"] = std::move(fix_list);

    // Json objects keep their members sorted, so the channels come in
    // alphabetical order of their names, whatever the quantity codes.
    core::Json channels = core::Json::object();
    for (const auto& [quantity, series] : activity->series) {
      size_t m = std::min(series.times.size(), series.values.size());
      core::Json points = core::Json::array();
      for (uint64_t i : kept_indices(m, kSeriesPointLimit)) {
        points.push_back(core::Json::array({series.times[static_cast<size_t>(i)], series.values[static_cast<size_t>(i)]}));
      }
      channels[std::string(core::quantity_name(quantity))] = std::move(points);
    }
    out["channels"] = std::move(channels);
  }
  return out;
}

}  // namespace orv::studio
