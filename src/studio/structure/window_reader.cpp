/*
 * Serves reads from four cached windows aligned to 65536 bytes, replacing the least recently used
 * one. A read is clamped to the stated size, then copied piece by piece from the windows it
 * crosses.
 */
#include "studio/structure/window_reader.hpp"

#include "platform/files.hpp"

namespace orv::studio {

WindowReader::WindowReader(const platform::OpenFile& file, uint64_t size) : file_(file), size_(size) {}

// Needs an aligned start below the file size, or the length subtraction would wrap. The returned
// pointer holds until a later call reuses that slot.
core::Result<const WindowReader::Window*> WindowReader::window_at(uint64_t start) {
  ++clock_;
  for (auto& w : windows_) {
    if (w.valid && w.start == start) {
      w.last_use = clock_;
      return &w;
    }
  }
  Window* victim = &windows_[0];
  for (auto& w : windows_) {
    if (!w.valid) {
      victim = &w;
      break;
    }
    if (w.last_use < victim->last_use) victim = &w;
  }
  uint64_t len = size_ - start < kWindowSize ? size_ - start : kWindowSize;
  // The victim is changed only after a successful read, so a failure leaves its old contents
  // usable.
  auto bytes = file_.read_at(start, len);
  if (!bytes) return core::err(bytes.error());
  fetched_ += bytes->size();
  victim->start = start;
  victim->bytes = std::move(*bytes);
  victim->last_use = clock_;
  victim->valid = true;
  return victim;
}

core::Result<std::string> WindowReader::read_at(uint64_t offset, uint64_t len) {
  if (offset >= size_ || len == 0) return std::string();
  if (len > size_ - offset) len = size_ - offset;
  if (len > kWindowSize) {
    auto bytes = file_.read_at(offset, len);
    if (bytes) fetched_ += bytes->size();
    return bytes;
  }
  std::string out;
  out.reserve(len);
  uint64_t pos = offset;
  const uint64_t end = offset + len;  // len <= size_ - offset, so no overflow
  while (pos < end) {
    // Rounds down to the window: a 10000-byte read at 60000 takes 5536 bytes from window 0, then
    // 4464 from the one at 65536.
    uint64_t start = pos - pos % kWindowSize;
    auto w = window_at(start);
    if (!w) return core::err(w.error());
    const Window& win = **w;
    uint64_t in_window = pos - start;
    if (in_window >= win.bytes.size()) break;  // the file is shorter than its entry says
    uint64_t take = win.bytes.size() - in_window;
    if (take > end - pos) take = end - pos;
    out.append(win.bytes, in_window, take);
    pos += take;
  }
  return out;
}

}  // namespace orv::studio
