/*
 * Drives the command line in process through run_cli and checks the help, version and usage error
 * text against the exit code and the stream it arrives on. The tests go through the helper run,
 * which puts a program name before the arguments and gathers the code and both outputs into a Ran.
 * Requested text is expected on standard output with code 0, while a usage error leaves standard
 * output empty and ends with code 2. The top-level and serve help are held in full and compared
 * byte for byte; the other subcommands are checked by the lines they must contain.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "apps/cli/cli.hpp"

namespace orv::cli {
namespace {

struct Ran {
  int code;
  std::string out;
  std::string err;
};

// The program name goes in front because run_cli takes the list in argv form, with the name at
// index 0. The arguments are passed by value, so the insertion leaves the caller's list alone.
Ran run(std::vector<std::string> args, std::string program = "orvane-studio-cli") {
  args.insert(args.begin(), program);
  std::ostringstream out, err;
  int code = run_cli(args, out, err);
  return {code, out.str(), err.str()};
}

// Compared with ==, so a changed word, column width or final newline fails the tests that use it.
// A new top-level subcommand needs its line here.
const std::string top_help =
    "Any file as a record whose slots link down to the bytes\n"
    "\n"
    "Usage: orvane-studio-cli [OPTIONS] <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  serve         Start the studio on a folder and print its address\n"
    "  annotate      Print the record of files (every reader runs to the end)\n"
    "  prov          Write the provenance graph (TriG) of every file in a folder\n"
    "  catalogue     Print every reader and slot, or the LinkML schema of the slots\n"
    "  update-check  Compare this build with the release manifest of its edition (or the one given)\n"
    "  version       Print the version, the edition and the tools found\n"
    "  help          Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

const std::string serve_help =
    "Start the studio on a folder and print its address\n"
    "\n"
    "Usage: orvane-studio-cli serve [OPTIONS] [FOLDER]\n"
    "\n"
    "Arguments:\n"
    "  [FOLDER]\n"
    "\n"
    "Options:\n"
    "      --port <PORT>  [default: 7850]\n"
    "      --no-open      Print the address instead of opening a browser\n"
    "  -h, --help         Print help\n";

// With the program name alone, the same text as --help is printed, but on the error stream and
// with code 2, so a script that forgot the subcommand sees a failure.
TEST(CliHelpTest, NoArgumentsShowsTheTopLevelHelpAsAnError) {
  Ran ran = run({});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, top_help);
}

TEST(CliHelpTest, HelpRequestsPrintOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string help;
  };
  // The last case holds a port above 65535, which is a usage error by itself; the --help after it
  // must still win and give code 0.
  const std::vector<Case> cases = {
      {{"-h"}, top_help},
      {{"--help"}, top_help},
      {{"help"}, top_help},
      {{"serve", "--help"}, serve_help},
      {{"serve", "-h"}, serve_help},
      {{"help", "serve"}, serve_help},
      {{"serve", "--port", "99999", "--help"}, serve_help},
  };
  for (const auto& c : cases) {
    Ran ran = run(c.args);
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, c.help);
    EXPECT_EQ(ran.err, "");
  }
}

// The lines are looked up as substrings, so neither their order nor further lines in the help are
// checked here.
TEST(CliHelpTest, EverySubcommandHasItsHelp) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"annotate",
       {"Print the record of files (every reader runs to the end)\n\n",
        "Usage: orvane-studio-cli annotate [OPTIONS] [FILES]...\n", "  [FILES]...\n",
        "      --workspace <WORKSPACE>  The workspace the files are in (supplied values and catalogues are "
        "read there); by default each file's own folder\n",
        "      --json                   JSON (the API's record) instead of a table\n",
        "  -h, --help                   Print help\n"}},
      {"prov",
       {"Write the provenance graph (TriG) of every file in a folder\n\n",
        "Usage: orvane-studio-cli prov [OPTIONS] <FOLDER>\n", "  <FOLDER>\n", "  -h, --help  Print help\n"}},
      {"catalogue",
       {"Print every reader and slot, or the LinkML schema of the slots\n\n",
        "Usage: orvane-studio-cli catalogue [OPTIONS]\n", "      --linkml\n", "  -h, --help    Print help\n"}},
      {"update-check",
       {"Compare this build with the release manifest of its edition (or the one given)\n\n",
        "Usage: orvane-studio-cli update-check [OPTIONS] [SOURCE]\n", "  [SOURCE]\n"}},
      {"version",
       {"Print the version, the edition and the tools found\n\n", "Usage: orvane-studio-cli version [OPTIONS]\n",
        "      --json  The version and the whole edition as JSON (the release script reads this)\n",
        "  -h, --help  Print help\n"}},
  };
  for (const auto& c : cases) {
    // Both ways of asking, such as "prov --help" and "help prov", must satisfy the same list of
    // lines.
    for (const auto& args : {std::vector<std::string>{c.name, "--help"}, std::vector<std::string>{"help", c.name}}) {
      Ran ran = run(args);
      EXPECT_EQ(ran.code, 0) << c.name;
      EXPECT_EQ(ran.err, "") << c.name;
      for (const auto& line : c.lines) EXPECT_NE(ran.out.find(line), std::string::npos) << ran.out << line;
      // --version belongs to the top level, so a subcommand's help must not offer it.
      EXPECT_EQ(ran.out.find("--version"), std::string::npos) << c.name;
    }
  }
}

// prov without a folder is a usage error, yet the help request is answered before the missing
// value is reported.
TEST(CliHelpTest, HelpWinsOverAMissingRequiredValue) {
  Ran ran = run({"prov", "--help"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_TRUE(ran.out.starts_with("Write the provenance graph (TriG) of every file in a folder\n"));
}

// The usage line keeps the last part of the program path: "/opt/tools/my-cli" becomes "my-cli" and
// "./bin/other" becomes "other". Help and error output are both checked, since each prints a usage
// line.
TEST(CliHelpTest, UsageLineNamesTheProgramAsTyped) {
  Ran ran = run({"serve", "--help"}, "/opt/tools/my-cli");
  EXPECT_NE(ran.out.find("Usage: my-cli serve [OPTIONS] [FOLDER]\n"), std::string::npos) << ran.out;
  Ran error = run({"frob"}, "./bin/other");
  EXPECT_NE(error.err.find("Usage: other [OPTIONS] <COMMAND>\n"), std::string::npos) << error.err;
}

TEST(CliHelpTest, VersionAtTheTopLevelPrintsNameAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    Ran ran = run({flag});
    EXPECT_EQ(ran.code, 0);
    // The number is written out here, so a new release version has to change this line too.
    EXPECT_EQ(ran.out, "orvane-studio-cli 0.1.0\n");
    EXPECT_EQ(ran.err, "");
  }
}

TEST(CliHelpTest, UsageErrorsEndWithTwoAndRunNothing) {
  // 65536 is the first port above the allowed range. The empty standard output below shows that
  // serve got no further than the parse, as it would print its address there.
  Ran ran = run({"serve", "--port", "65536"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "");
  EXPECT_TRUE(ran.err.starts_with("error: ")) << ran.err;
  EXPECT_TRUE(ran.err.ends_with("For more information, try '--help'.\n")) << ran.err;
}

}  // namespace
}  // namespace orv::cli
