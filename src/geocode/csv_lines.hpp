#pragma once
// The line walk shared by both reference CSV readers: physical lines counted from
// 1, the byte-order mark dropped once at the start, long lines refused.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace orv::geocode {

// Reads a file in pieces of 8192 bytes and hands out its lines without the LF
// (and a CR before it), each at most kMaxCsvLineBytes long.
class CsvLineReader {
 public:
  // Opens the file through the confined open: what was opened must lie inside
  // `root` (canonical), and every line comes from that one descriptor.
  static core::Result<CsvLineReader> open(const std::string& root, const std::string& path);
  // False at the end. An error (a read fault, a line too long) stops the walk.
  core::Result<bool> next(std::string_view& line);
  // The fields of the next data line (blank lines and '#' comments skipped),
  // views that hold until the next call. False at the end.
  core::Result<bool> next_fields(std::vector<std::string_view>& fields);
  uint64_t line_number() const { return line_number_; }

 private:
  std::string path_;
  platform::OpenFile file_;
  uint64_t offset_ = 0;
  std::string buffer_;
  size_t start_ = 0;
  bool eof_ = false;
  uint64_t line_number_ = 0;
  std::string line_;
};

// The fields of one trimmed line: split at ',' and ';', each trimmed of white
// space and of its surrounding quotes. Views into `line`.
void split_csv_views(std::string_view line, std::vector<std::string_view>& fields);

}  // namespace orv::geocode
