#pragma once
// One function per subcommand, each in its own file; each gives the exit code.
#include <ostream>

#include "apps/cli/command.hpp"

namespace orv::cli {

int run_serve(const Serve& command, std::ostream& out, std::ostream& err);
int run_annotate(const Annotate& command, std::ostream& out, std::ostream& err);
int run_prov(const Prov& command, std::ostream& out, std::ostream& err);
int run_catalogue(const Catalogue& command, std::ostream& out, std::ostream& err);
int run_update_check(const UpdateCheck& command, std::ostream& out, std::ostream& err);
int run_version(const Version& command, std::ostream& out, std::ostream& err);

}  // namespace orv::cli
