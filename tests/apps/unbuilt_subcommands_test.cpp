// Subcommands whose work is not in this build yet say so and fail.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/cli/cli.hpp"

namespace orv::cli {
namespace {

TEST(UnbuiltSubcommandsTest, SayTheyAreNotAvailableAndEndWithTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"prov", "folder"}, "prov"},
      {{"catalogue"}, "catalogue"},
  };
  for (const auto& [args, name] : cases) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), "orvane-studio-cli");
    std::ostringstream out, err;
    EXPECT_EQ(run_cli(argv, out, err), 2) << name;
    EXPECT_EQ(out.str(), "") << name;
    EXPECT_EQ(err.str(), name + " is not available in this build\n");
  }
}

}  // namespace
}  // namespace orv::cli
