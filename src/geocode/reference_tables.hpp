#pragma once
// The star-catalogue and Earth-orientation rows of the reference CSV tables.
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "geocode/csv_table.hpp"

namespace orv::geocode {

struct CatalogueStar {
  std::string name;
  double ra_deg = 0;        // reduced into [0, 360)
  double dec_deg = 0;       // within ±90
  double pmra_mas_yr = 0;   // already times cos(dec)
  double pmdec_mas_yr = 0;
  double epoch_jyear = 2000.0;
};

// Fields in the order name, dec_deg (and its range), ra_deg, pmra_mas_yr, pmdec_mas_yr, epoch_jyear.
core::Result<CatalogueStar> read_catalogue_star(const std::string& path, const CsvRow& row);
// Both tables are read from inside `root` (see CsvLineReader::open).
core::Result<std::vector<CatalogueStar>> read_star_catalogue_csv(const std::string& root, const std::string& path);

// (Unix seconds, UT1 - UTC in s): "time" first, else "mjd"; then "ut1_utc_s".
core::Result<std::pair<double, double>> read_earth_orientation_row(const std::string& path, const CsvRow& row);
// Every row in file order, as read (no series made, no tides removed).
core::Result<std::vector<std::pair<double, double>>> read_earth_orientation_samples(const std::string& root,
                                                                                    const std::string& path);

}  // namespace orv::geocode
