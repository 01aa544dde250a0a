/*
 * Loads a whole reference CSV into rows keyed by lower-cased column name, then reads numbers out
 * of them by column. Each row keeps its line number in the file so that a later conversion error
 * can point to it.
 */
#include "geocode/csv_table.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/number_text.hpp"
#include "core/quotes.hpp"
#include "core/utf8.hpp"
#include "geocode/csv_lines.hpp"

namespace orv::geocode {

std::vector<std::string> split_csv_fields(std::string_view line) {
  std::vector<std::string_view> views;
  split_csv_views(line, views);
  return std::vector<std::string>(views.begin(), views.end());
}

core::Result<std::vector<CsvRow>> read_csv_table(const std::string& root, const std::string& path) {
  auto reader = CsvLineReader::open(root, path);
  if (!reader) return core::err(reader.error());
  std::vector<CsvRow> rows;
  std::vector<std::string> header;
  bool have_header = false;
  std::vector<std::string_view> fields;
  while (true) {
    auto more = reader->next_fields(fields);
    if (!more) return core::err(more.error());
    if (!*more) break;
    // The first data line is the header. Names are lower-cased here, so lookups must ask for
    // lower-case columns.
    if (!have_header) {
      for (auto f : fields) header.push_back(core::ascii_lower(f));
      have_header = true;
      continue;
    }
    CsvRow row;
    row.line = reader->line_number();
    // Under a header of three columns, a row of two fields has no entry for the third, and a
    // fourth field is dropped.
    size_t n = std::min(fields.size(), header.size());
    // A later column of the same name replaces the earlier one.
    for (size_t i = 0; i < n; ++i) row.fields[header[i]] = std::string(fields[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

core::Result<double> read_numeric_column(const std::string& path, const CsvRow& row, std::string_view column) {
  auto it = row.fields.find(std::string(column));
  if (it == row.fields.end()) return core::err(fmt::format("{}: line {}: no {}", path, row.line, column));
  auto value = core::parse_decimal(it->second);
  if (!value) return core::err(fmt::format("{}: line {}: unreadable {}", path, row.line, column));
  return *value;
}

// Only a missing or empty cell gives the fallback; text that is no number is still an error.
core::Result<double> read_optional_numeric_column(const std::string& path, const CsvRow& row,
                                                  std::string_view column, double fallback) {
  auto it = row.fields.find(std::string(column));
  if (it == row.fields.end() || it->second.empty()) return fallback;
  return read_numeric_column(path, row, column);
}

}  // namespace orv::geocode
