// orvane-studio: for now it only reads the built-in edition (which stops a
// defective build at once) and ends; it writes nothing to its standard streams.
#include <signal.h>

#include "platform/env.hpp"
#include "studio/edition/edition.hpp"

int main(int, char**) {
  ::signal(SIGPIPE, SIG_IGN);
  orv::platform::raise_open_file_limit();
  orv::studio::builtin_edition();
  return 0;
}
