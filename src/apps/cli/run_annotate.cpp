#include "apps/cli/annotate.hpp"
#include "apps/cli/subcommands.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/tools.hpp"

namespace orv::cli {

int run_annotate(const Annotate& command, std::ostream& out, std::ostream& err) {
  // One registry for every file, so a file named twice is read once.
  const studio::SharedRegistry registry = studio::build_reader_registry(studio::find_tools());
  return annotate_files(registry, command, out, err);
}

}  // namespace orv::cli
