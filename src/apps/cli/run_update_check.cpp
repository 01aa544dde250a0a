#include "apps/cli/subcommands.hpp"
#include "core/json.hpp"
#include "studio/update/update_check.hpp"

namespace orv::cli {

int run_update_check(const UpdateCheck& command, std::ostream& out, std::ostream& err) {
  const studio::UpdateCheckResult result = studio::check_for_update(command.source);
  // The error, too, goes to standard output as part of the result.
  out << core::write_json_pretty(studio::update_result_to_ordered_json(result)) << '\n';
  return result.error ? 2 : 0;
}

}  // namespace orv::cli
