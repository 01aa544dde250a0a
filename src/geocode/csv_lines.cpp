/*
 * Walks a CSV file line by line through a growing buffer and cuts lines into fields without
 * copying them. Each call first looks for a line feed in the bytes at hand and reads another piece
 * only when there is none, so the views it gives out point into that buffer and die with the next
 * call. Field reading sits on top of the line walk, and both share its line count.
 */
#include "geocode/csv_lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "geocode/csv_table.hpp"

namespace orv::geocode {
namespace {

constexpr size_t kPiece = 8192;

// Strips every quote at either end, paired or not: "a and ""a"" both become a.
std::string_view without_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

core::Result<CsvLineReader> CsvLineReader::open(const std::string& root, const std::string& path) {
  auto file = platform::OpenFile::open_inside(root, path);
  if (!file) {
    // OpenFile's own texts lead with the path; the confinement's does not.
    if (file.error() == platform::kOutsideWorkspace) return core::err(fmt::format("{}: {}", path, file.error()));
    return core::err(file.error());
  }
  CsvLineReader reader;
  reader.path_ = path;
  reader.file_ = std::move(*file);
  return reader;
}

core::Result<bool> CsvLineReader::next(std::string_view& line) {
  while (true) {
    size_t lf = buffer_.find('\n', start_);
    // At the end of the file, leftover bytes count as a last line: "a\nb" gives two lines, "a\n"
    // only one.
    if (lf != std::string::npos || (eof_ && start_ < buffer_.size())) {
      size_t end = lf == std::string::npos ? buffer_.size() : lf;
      ++line_number_;
      // The one extra byte leaves room for a CR; the exact limit is tested again once the CR is
      // gone.
      if (end - start_ > kMaxCsvLineBytes + 1) {
        return core::err(fmt::format("{}: line {} is longer than 64 KiB", path_, line_number_));
      }
      std::string_view text(buffer_.data() + start_, end - start_);
      start_ = lf == std::string::npos ? buffer_.size() : lf + 1;
      if (text.ends_with('\r')) text.remove_suffix(1);
      if (text.size() > kMaxCsvLineBytes) {
        return core::err(fmt::format("{}: line {} is longer than 64 KiB", path_, line_number_));
      }
      if (line_number_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      if (!is_ascii(text) && !core::is_valid_utf8(text)) {
        return core::err(fmt::format("{}: line {} is not valid UTF-8", path_, line_number_));
      }
      line = text;
      return true;
    }
    if (eof_) return false;
    // Keep the unfinished line, then read the next piece after it.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    if (buffer_.size() > kMaxCsvLineBytes + 1) {
      // The unfinished line has not been counted yet, hence the + 1. Stopping here also bounds the
      // buffer, however long the line is.
      return core::err(fmt::format("{}: line {} is longer than 64 KiB", path_, line_number_ + 1));
    }
    size_t old = buffer_.size();
    buffer_.resize(old + kPiece);
    ssize_t n;
    do {
      n = ::pread(file_.fd(), buffer_.data() + old, kPiece, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      // Saved at once, since later calls may change errno.
      int e = errno;
      buffer_.resize(old);
      return core::err(fmt::format("{}: {}", path_, platform::error_text(e)));
    }
    buffer_.resize(old + static_cast<size_t>(n));
    offset_ += static_cast<uint64_t>(n);
    // The loop then goes round once more to hand out an unfinished last line.
    if (n == 0) eof_ = true;
  }
}

core::Result<bool> CsvLineReader::next_fields(std::vector<std::string_view>& fields) {
  std::string_view raw;
  while (true) {
    auto more = next(raw);
    if (!more || !*more) return more;
    std::string_view line = core::trim_white_space(raw);
    if (line.empty() || line.front() == '#') continue;
    split_csv_views(line, fields);
    return true;
  }
}

void split_csv_views(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t start = 0;
  // The end of the line acts as a last separator, so "a," gives a and an empty field. Quotes do
  // not shield separators: a,"b;c" gives a, b and c.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ',' || line[i] == ';') {
      fields.push_back(without_quotes(core::trim_white_space(line.substr(start, i - start))));
      start = i + 1;
    }
  }
}

}  // namespace orv::geocode
