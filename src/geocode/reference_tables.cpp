/*
 * Turns the rows of two CSV tables into typed values: stars with their position, motion and epoch,
 * and pairs of a time and a UT1 - UTC value. Each table function leaves the file to
 * read_csv_table, then passes the rows one by one to the row function above it. The first failing
 * row ends the whole read, so a caller gets a complete table or an error, not a shortened table.
 */
#include "geocode/reference_tables.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/time.hpp"

namespace orv::geocode {

core::Result<CatalogueStar> read_catalogue_star(const std::string& path, const CsvRow& row) {
  CatalogueStar star;
  auto name = row.fields.find("name");
  // A missing column and an empty cell count as the same fault.
  if (name == row.fields.end() || name->second.empty()) {
    return core::err(fmt::format("{}: line {}: no name", path, row.line));
  }
  star.name = name->second;
  auto dec = read_numeric_column(path, row, "dec_deg");
  if (!dec) return core::err(dec.error());
  // Negated so that a declination that is not a number is out of range too.
  if (!(std::fabs(*dec) <= 90.0)) return core::err(fmt::format("{}: line {}: declination out of range", path, row.line));
  star.dec_deg = *dec;
  auto ra = read_numeric_column(path, row, "ra_deg");
  if (!ra) return core::err(ra.error());
  // fmod keeps the sign of its first argument: 725 gives 5, while -30 stays -30 and needs the
  // added turn to become 330.
  double reduced = std::fmod(*ra, 360.0);
  if (reduced < 0) reduced += 360.0;
  if (reduced >= 360.0) reduced = 0.0;  // a tiny negative remainder plus 360 rounds to 360
  star.ra_deg = reduced;
  auto pmra = read_optional_numeric_column(path, row, "pmra_mas_yr", 0.0);
  if (!pmra) return core::err(pmra.error());
  star.pmra_mas_yr = *pmra;
  auto pmdec = read_optional_numeric_column(path, row, "pmdec_mas_yr", 0.0);
  if (!pmdec) return core::err(pmdec.error());
  star.pmdec_mas_yr = *pmdec;
  auto epoch = read_optional_numeric_column(path, row, "epoch_jyear", 2000.0);
  if (!epoch) return core::err(epoch.error());
  star.epoch_jyear = *epoch;
  return star;
}

core::Result<std::vector<CatalogueStar>> read_star_catalogue_csv(const std::string& root, const std::string& path) {
  auto rows = read_csv_table(root, path);
  if (!rows) return core::err(rows.error());
  std::vector<CatalogueStar> stars;
  stars.reserve(rows->size());
  for (const auto& row : *rows) {
    auto star = read_catalogue_star(path, row);
    if (!star) return core::err(star.error());
    stars.push_back(std::move(*star));
  }
  return stars;
}

core::Result<std::pair<double, double>> read_earth_orientation_row(const std::string& path, const CsvRow& row) {
  double t = 0;
  if (auto time = row.fields.find("time"); time != row.fields.end()) {
    // A plain number is tried before a timestamp. Once the row has a time field, mjd is not
    // consulted, even if that time cannot be read.
    auto value = core::parse_decimal(time->second);
    if (!value) value = core::parse_timestamp(time->second);
    if (!value) return core::err(fmt::format("{}: line {}: unreadable time", path, row.line));
    t = *value;
  } else if (row.fields.contains("mjd")) {
    auto mjd = read_numeric_column(path, row, "mjd");
    if (!mjd) return core::err(mjd.error());
    // 40587 is the Modified Julian Date of 1970-01-01, so mjd 40588 gives 86400 s.
    t = (*mjd - 40587.0) * 86400.0;
  } else {
    return core::err(fmt::format("{}: line {}: no time or mjd", path, row.line));
  }
  auto ut1 = read_numeric_column(path, row, "ut1_utc_s");
  if (!ut1) return core::err(ut1.error());
  return std::make_pair(t, *ut1);
}

core::Result<std::vector<std::pair<double, double>>> read_earth_orientation_samples(const std::string& root,
                                                                                    const std::string& path) {
  auto rows = read_csv_table(root, path);
  if (!rows) return core::err(rows.error());
  std::vector<std::pair<double, double>> samples;
  samples.reserve(rows->size());
  for (const auto& row : *rows) {
    auto sample = read_earth_orientation_row(path, row);
    if (!sample) return core::err(sample.error());
    samples.push_back(*sample);
  }
  return samples;
}

}  // namespace orv::geocode
