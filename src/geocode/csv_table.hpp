#pragma once
// The reference CSV dialect: lines split at LF (a CR before it dropped), trimmed,
// blank and '#' lines skipped but counted, fields split at ',' and ';', trimmed
// and stripped of surrounding quotes, the first kept line the header (ASCII lower-cased).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orv::geocode {

// No line of a reference table may be longer than this.
inline constexpr uint64_t kMaxCsvLineBytes = 64 * 1024;

struct CsvRow {
  uint64_t line = 0;                          // 1-based physical line
  std::map<std::string, std::string> fields;  // lower-case column name -> field
};

// The fields of one line as the dialect splits them (the line already trimmed).
std::vector<std::string> split_csv_fields(std::string_view line);

// The file must lie inside `root` (see CsvLineReader::open).
// Errors: "{path}: {system text}", "{path}: line {} is longer than 64 KiB".
core::Result<std::vector<CsvRow>> read_csv_table(const std::string& root, const std::string& path);
// Errors: "{}: line {}: no {}", "{}: line {}: unreadable {}".
core::Result<double> read_numeric_column(const std::string& path, const CsvRow& row, std::string_view column);
// A missing column or an empty field gives `fallback`.
core::Result<double> read_optional_numeric_column(const std::string& path, const CsvRow& row,
                                                  std::string_view column, double fallback);

}  // namespace orv::geocode
