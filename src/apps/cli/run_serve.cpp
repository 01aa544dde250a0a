#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int run_serve(const Serve& command, std::ostream& out, std::ostream& err) {
  return not_available("serve", err);
}

}  // namespace orv::cli
