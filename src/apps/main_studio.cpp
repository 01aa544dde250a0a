// orvane-studio: the windowless studio program. It reads the built-in edition
// first (which stops a defective build at once), then launches; it writes
// nothing to its standard streams and always ends with 0.
#include <signal.h>

#include <string>
#include <vector>

#include "apps/launcher/launcher.hpp"
#include "platform/env.hpp"
#include "studio/edition/edition.hpp"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  orv::platform::raise_open_file_limit();
  orv::studio::builtin_edition();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    orv::cli::studio_main(args);
  } catch (...) {
  }
  return 0;
}
