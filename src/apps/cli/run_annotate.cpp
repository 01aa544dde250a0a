#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int run_annotate(const Annotate& command, std::ostream& out, std::ostream& err) {
  return not_available("annotate", err);
}

}  // namespace orv::cli
