/*
 * Parses the embedded edition text on first use and keeps the result for later callers. If it
 * fails to load, the reason goes to standard error and the process ends, so callers handle no
 * error.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "embedded/edition_text.hpp"
#include "studio/edition/edition.hpp"

namespace orv::studio {

std::string_view builtin_edition_text() { return embedded::edition_text; }

void stop_on_bad_edition(std::string_view reason) {
  // The build checks the edition text, so this is reached only by a defective build.
  std::string line = "the edition baked into this build is valid TOML: ";
  line.append(reason);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    // A signal may interrupt the write before any byte is out; trying again keeps the message
    // whole.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::_Exit(101);
}

const Edition& builtin_edition() {
  static std::once_flag once;
  static std::optional<Edition> edition;
  // Threads that arrive during the first load wait here until the edition is set.
  std::call_once(once, [] {
    auto loaded = load_edition(builtin_edition_text());
    if (!loaded) stop_on_bad_edition(loaded.error());
    edition = std::move(*loaded);
  });
  return *edition;
}

}  // namespace orv::studio
