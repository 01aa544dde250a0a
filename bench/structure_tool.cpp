// Walks the byte structure of each file named (no digest) and, with --image,
// runs the image reader on it (--text: the text reader on its bytes); prints the time of the walks and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/files.hpp"
#include "studio/readers/image_reader.hpp"
#include "studio/readers/text_reader.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"

int main(int argc, char** argv) {
  using namespace orv;
  bool image = false, text = false;
  uint64_t parts = 0, values = 0;
  int files = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--image" || arg == "--text") {
      (arg == "--image" ? image : text) = true;
      continue;
    }
    if (text) {
      auto bytes = platform::read_file_capped(arg, 32ull << 20);
      if (!bytes) return 2;
      values += studio::read_text_bytes(*bytes).values.size();
      ++files;
      continue;
    }
    auto entry = studio::build_file_entry(platform::parent_of(arg), arg);
    if (!entry) {
      std::fprintf(stderr, "%s\n", entry.error().c_str());
      return 2;
    }
    studio::Structure s = studio::walk_structure(arg, *entry);
    parts += s.parts.size();
    if (image) values += studio::read_image_structure(s).values.size();
    ++files;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%d files, %llu parts, %llu values, %.3f s, peak %ld KiB\n", files,
              static_cast<unsigned long long>(parts), static_cast<unsigned long long>(values), seconds, ru.ru_maxrss);
  return 0;
}
