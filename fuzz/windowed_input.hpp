#pragma once
// Fuzz input for the windowed walkers: the bytes go into an anonymous memory
// file, so the walker reads them through a real file and window reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "structure_checks.hpp"
#include "studio/structure/structure.hpp"
#include "studio/structure/window_reader.hpp"

namespace orv::fuzzing {

// Runs the walker over the bytes; `with_file_part` adds the builder's "file" part first.
template <class Walker>
void walk_windowed(const uint8_t* data, size_t size, const char* format, Walker walker, bool with_file_part = false) {
  int fd = ::memfd_create("orv-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  {
    auto file = platform::OpenFile::open("/proc/self/fd/" + std::to_string(fd));
    if (file) {
      studio::WindowReader reader(*file, written);
      studio::Structure s;
      s.format = format;
      if (with_file_part) studio::add_part(s, std::nullopt, "file", "file", 0, written);
      auto walked = walker(s, reader);
      (void)walked;
      check_structure(s);
    }
  }
  ::close(fd);
}

}  // namespace orv::fuzzing
