/*
 * Fills a caller's buffer from an open file with one successful pread, which leaves the
 * descriptor's own position alone.
 */
#include "platform/read_into.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace orv::platform {

core::Result<size_t> read_into(const OpenFile& file, uint64_t offset, std::span<char> into) {
  if (into.empty()) return size_t{0};
  // off_t is signed, so a larger offset would turn negative in the cast below.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return core::err(error_text(EINVAL));
  while (true) {
    ssize_t n = ::pread(file.fd(), into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return core::err(error_text(errno));
  }
}

}  // namespace orv::platform
