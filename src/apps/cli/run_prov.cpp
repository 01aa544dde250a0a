#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int run_prov(const Prov& command, std::ostream& out, std::ostream& err) {
  return not_available("prov", err);
}

}  // namespace orv::cli
