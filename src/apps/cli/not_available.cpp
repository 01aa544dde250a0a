/*
 * Tells the user that a subcommand can't run; gives 2.
 */
#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int not_available(const char* subcommand, std::ostream& err) {
  err << subcommand << " is not available in this build\n";
  return 2;
}

}  // namespace orv::cli
