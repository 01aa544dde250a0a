#include "studio/workspace/bytes_view.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/number_text.hpp"
#include "platform/files.hpp"
#include "studio/structure/structure.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

std::optional<uint64_t> parse_unsigned_param(std::string_view text) {
  // parse_uint64 takes exactly this form: one optional '+', then digits only.
  return core::parse_uint64(text);
}

core::Result<std::string> read_file_bytes(const std::string& workspace, const std::string& path, uint64_t offset,
                                          uint64_t length) {
  auto confined = confine_path(workspace, path);
  if (!confined) return core::err(confined.error());
  auto file = open_confined(*confined);
  if (!file) return core::err(file.error());

  // pread would turn an offset past the signed range into a quiet empty read;
  // the move to it is what fails, so report that.
  constexpr uint64_t kLargestOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kLargestOffset) {
    errno = 0;
    if (::lseek(file->fd(), static_cast<off_t>(offset), SEEK_SET) < 0) return core::err(platform::error_text(errno));
    return core::err(platform::error_text(EINVAL));
  }
  auto bytes = read_at(*file, offset, std::min(length, kBytesWindowLimit));
  if (!bytes) return core::err(bytes.error());
  return bytes;
}

}  // namespace orv::studio
