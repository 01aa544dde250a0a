/*
 * Streams a grid-frequency CSV line by line and turns the rows inside a time window into a
 * SampledSeries. The first line the reader yields must be the header, which fixes the column
 * positions and the field count that later rows are held to. An error ends the reading at once, so
 * the caller gets a series or a message, never part of a table.
 */
#include "geocode/grid_table.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/number_text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "geocode/csv_lines.hpp"
#include "geocode/csv_table.hpp"

namespace orv::geocode {

core::Result<SampledSeries> read_grid_frequency_csv(const std::string& root, const std::string& path, double from,
                                                    double to, double max_gap_s) {
  auto reader = CsvLineReader::open(root, path);
  if (!reader) return core::err(reader.error());
  std::vector<std::pair<double, double>> pairs;
  std::vector<std::string_view> fields;
  size_t header_size = 0;
  size_t time_col = 0, freq_col = 0;
  bool have_header = false;
  while (true) {
    auto more = reader->next_fields(fields);
    if (!more) return core::err(more.error());
    if (!*more) break;
    uint64_t number = reader->line_number();
    if (!have_header) {
      std::optional<size_t> t, f;
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string name = core::ascii_lower(fields[i]);
        // Names match in any letter case, and the leftmost match wins when a header holds both
        // timestamp and time.
        if (!t && (name == "timestamp" || name == "time")) t = i;
        if (!f && (name == "f" || name == "frequency" || name == "frequency_hz")) f = i;
      }
      if (!t || !f) {
        return core::err(fmt::format("{}: line {}: expected a header naming time and frequency_hz", path, number));
      }
      time_col = *t;
      freq_col = *f;
      header_size = fields.size();
      have_header = true;
      continue;
    }
    // A semicolon export with decimal commas splits every number in two; never read it as whole hertz.
    if (fields.size() > header_size) {
      return core::err(fmt::format("{}: line {}: more fields than the header (a decimal comma?)", path, number));
    }
    // A row may be shorter than the header if both columns are there: with time at 0 and frequency
    // at 2, three fields are enough.
    if (fields.size() <= time_col || fields.size() <= freq_col) {
      return core::err(fmt::format("{}: line {}: missing field", path, number));
    }
    auto t = core::parse_decimal(fields[time_col]);
    if (!t) t = core::parse_timestamp(fields[time_col]);
    if (!t) return core::err(fmt::format("{}: line {}: unreadable time", path, number));
    // Both ends are kept. An unreadable frequency outside the window is passed over, but an
    // unreadable time fails the read on any row.
    if (*t < from || *t > to) continue;
    auto f = core::parse_decimal(fields[freq_col]);
    if (!f) return core::err(fmt::format("{}: line {}: unreadable frequency", path, number));
    pairs.emplace_back(*t, *f);
  }
  return series_from_samples(std::move(pairs), max_gap_s);
}

}  // namespace orv::geocode
