/*
 * Passes the process arguments to cli_main and returns its exit code.
 */
#include "apps/cli/cli.hpp"

int main(int argc, char** argv) { return orv::cli::cli_main(argc, argv); }
