// The reference CSV readers on any bytes, through a file as they read them: each
// gives rows or an error text, and a grid series is sorted and finite.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geocode/csv_table.hpp"
#include "geocode/grid_table.hpp"
#include "geocode/reference_tables.hpp"
#include "platform/files.hpp"

namespace {

// The scratch folder, canonical: the readers open only what lies inside it.
const std::string& scratch_folder() {
  static const std::string folder = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::string given = dir && *dir ? dir : "/tmp";
    auto canonical = orv::platform::canonical_path(given);
    return canonical ? *canonical : given;
  }();
  return folder;
}

const std::string& scratch_file() {
  static const std::string path = scratch_folder() + "/orv_csv_fuzz_" + std::to_string(::getpid()) + ".csv";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratch_file();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  auto grid = orv::geocode::read_grid_frequency_csv(scratch_folder(), path, -1e300, 1e300, 2);
  if (grid) {
    const auto& s = *grid;
    if (s.times.size() != s.values.size()) __builtin_trap();
    for (size_t i = 0; i < s.times.size(); ++i) {
      if (!std::isfinite(s.times[i]) || !std::isfinite(s.values[i])) __builtin_trap();
      if (i > 0 && !(s.times[i - 1] < s.times[i])) __builtin_trap();
    }
    if (!s.times.empty()) orv::geocode::series_value_at(s, (s.times.front() + s.times.back()) / 2);
  }
  auto rows = orv::geocode::read_csv_table(scratch_folder(), path);
  if (rows) {
    for (const auto& row : *rows) {
      if (row.line == 0) __builtin_trap();
      (void)orv::geocode::read_catalogue_star(path, row);
      (void)orv::geocode::read_earth_orientation_row(path, row);
    }
  }
  ::unlink(path.c_str());
  return 0;
}
