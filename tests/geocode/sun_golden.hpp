#pragma once
// The sun's positions written once by astropy (data/make_sun_golden.py): one row
// per instant and observer, degrees, without refraction.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::geocode::testing {

struct SunRow {
  double t, lat, lon, alt, az;
};

inline std::vector<SunRow> read_sun_golden() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/geocode/data/sun_golden.csv");
  std::vector<SunRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == 'u') continue;
    SunRow r{};
    char comma;
    std::istringstream(line) >> r.t >> comma >> r.lat >> comma >> r.lon >> comma >> r.alt >> comma >> r.az;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace orv::geocode::testing
