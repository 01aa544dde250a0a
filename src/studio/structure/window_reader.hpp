#pragma once
// Windowed reads of an open file for the walkers of large containers: every
// read is a pread through a small read-through cache of aligned windows, so a
// walker that reads chunk headers one after another costs a few system calls,
// and a multi-gigabyte file is never read whole.
#include <array>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace orv::platform {
class OpenFile;
}

namespace orv::studio {

class WindowReader {
 public:
  static constexpr uint64_t kWindowSize = 65536;
  static constexpr size_t kWindowCount = 4;

  // `size` is the file's end as its entry states it; nothing past it is read.
  // The file must outlive the reader.
  WindowReader(const platform::OpenFile& file, uint64_t size);

  uint64_t size() const { return size_; }

  // Up to len bytes at offset: fewer at the end of the file, none at or beyond
  // it, never an error for that. A failed read gives the system's text.
  // Callers bound len (walkers ask for at most 65536 bytes at a time); longer
  // reads bypass the cache.
  core::Result<std::string> read_at(uint64_t offset, uint64_t len);

  // Bytes fetched from the file so far (for tests and benchmarks).
  uint64_t bytes_fetched() const { return fetched_; }

 private:
  struct Window {
    uint64_t start = 0;
    std::string bytes;  // shorter than kWindowSize only at the end of the file
    uint64_t last_use = 0;
    bool valid = false;
  };
  core::Result<const Window*> window_at(uint64_t start);

  const platform::OpenFile& file_;
  uint64_t size_;
  std::array<Window, kWindowCount> windows_{};
  uint64_t clock_ = 0;
  uint64_t fetched_ = 0;
};

}  // namespace orv::studio
