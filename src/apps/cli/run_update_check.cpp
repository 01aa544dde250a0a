#include "apps/cli/subcommands.hpp"

namespace orv::cli {

int run_update_check(const UpdateCheck& command, std::ostream& out, std::ostream& err) {
  return not_available("update-check", err);
}

}  // namespace orv::cli
