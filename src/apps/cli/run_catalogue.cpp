#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int run_catalogue(const Catalogue& command, std::ostream& out, std::ostream& err) {
  return not_available("catalogue", err);
}

}  // namespace orv::cli
