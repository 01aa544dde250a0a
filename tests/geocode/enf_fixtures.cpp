/*
 * Each number is written in its shortest positional text, and the stream closes on return, so
 * callers can read the file at once.
 */
#include "enf_fixtures.hpp"

#include <fstream>

#include "core/number_text.hpp"

namespace orv::geocode::testing {

std::string write_grid_csv(const std::string& path, const Rows& rows, const char* header) {
  std::ofstream out(path, std::ios::binary);
  out << header << "\n";
  for (const auto& [t, f] : rows) out << core::shortest_positional(t) << "," << core::shortest_positional(f) << "\n";
  return path;
}

}  // namespace orv::geocode::testing
