// Prints the SHA-256 of each file named, as the workspace digest computes it.
#include <cstdio>

#include "core/sha256.hpp"
#include "platform/file_digest.hpp"

int main(int argc, char** argv) {
  int rc = 0;
  for (int i = 1; i < argc; ++i) {
    auto d = orv::platform::sha256_file_hex(argv[i]);
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().c_str());
      rc = 2;
      continue;
    }
    std::printf("%s  %s\n", d->c_str(), argv[i]);
  }
  return rc;
}
