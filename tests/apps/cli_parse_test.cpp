/*
 * Checks how parse_cli turns arguments into a typed command, or into a usage error, without
 * running the command. The helper parse adds the program name and returns the outcome with the
 * text of both streams. Accepted lines must give a Cli equal to the expected one and print
 * nothing. Rejected lines must give no Cli, exit code 2 and one exact message on the error stream.
 * Both sides are tables, so a new rule of the command line is usually covered by one more row.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "apps/cli/cli.hpp"

namespace orv::cli {
namespace {

struct Parsed {
  ParseOutcome outcome;
  std::string out;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orvane-studio-cli");
  std::ostringstream out, err;
  // The two texts start empty and are filled in below, after parse_cli has written to the streams.
  Parsed parsed{parse_cli(args, out, err), "", ""};
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

// The expected Cli is compared as a whole, so a row also fixes the values of options that were not
// given, such as port 7850 for a bare "serve".
struct ParseCase {
  std::vector<std::string> args;
  Cli expected;
};

TEST(CliParseTest, CommandLinesGiveTheirSubcommandAndValues) {
  // The rows take both ends of the port range, 0 and 65535, both the "--port 0" and "--port=8000"
  // forms, and options before, between and after positional values. After "--" everything is a
  // value: "--json" and "-x" become file names there and the JSON flag stays false. A folder that
  // does not exist is accepted, because parsing does not look at the disk.
  const std::vector<ParseCase> cases = {
      {{"serve"}, {Serve{std::nullopt, 7850, false}}},
      {{"serve", "--port", "0"}, {Serve{std::nullopt, 0, false}}},
      {{"serve", "--port=8000"}, {Serve{std::nullopt, 8000, false}}},
      {{"serve", "--port", "65535", "D:\\Data", "--no-open"}, {Serve{"D:\\Data", 65535, true}}},
      {{"serve", "--no-open", "does/not/exist"}, {Serve{"does/not/exist", 7850, true}}},
      {{"annotate"}, {Annotate{{}, std::nullopt, false}}},
      {{"annotate", "a.wav", "b.fit", "--json"}, {Annotate{{"a.wav", "b.fit"}, std::nullopt, true}}},
      {{"annotate", "a.wav", "--workspace", "ws", "b.fit"}, {Annotate{{"a.wav", "b.fit"}, "ws", false}}},
      {{"annotate", "--workspace=w s", "--", "--json", "-x"}, {Annotate{{"--json", "-x"}, "w s", false}}},
      {{"prov", "D:\\Data"}, {Prov{"D:\\Data"}}},
      {{"prov", "--", "-dash"}, {Prov{"-dash"}}},
      {{"catalogue"}, {Catalogue{false}}},
      {{"catalogue", "--linkml"}, {Catalogue{true}}},
      {{"update-check"}, {UpdateCheck{std::nullopt}}},
      {{"update-check", "file:///C:/m.json"}, {UpdateCheck{"file:///C:/m.json"}}},
      {{"update-check", "caf\xc3\xa9"}, {UpdateCheck{"caf\xc3\xa9"}}},
      {{"version"}, {Version{false}}},
      {{"version", "--json"}, {Version{true}}},
  };
  for (const auto& c : cases) {
    Parsed parsed = parse(c.args);
    // This must be an ASSERT, as the next line dereferences the optional Cli.
    ASSERT_TRUE(parsed.outcome.cli) << c.args.front() << ": " << parsed.err;
    EXPECT_EQ(*parsed.outcome.cli, c.expected) << parsed.err;
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "");
  }
}

TEST(CliParseTest, PathsAreTakenUnchanged) {
  // Neither byte is valid UTF-8 here: 0xe9 would need continuation bytes after it and 0xff can't
  // occur at all. A folder may still hold such bytes and must come through unaltered, whereas the
  // source of update-check is text and is refused in the table further down.
  const std::string not_utf8 = "caf\xe9/\xff";
  Parsed parsed = parse({"prov", not_utf8});
  ASSERT_TRUE(parsed.outcome.cli) << parsed.err;
  EXPECT_EQ(std::get<Prov>(parsed.outcome.cli->command).folder, not_utf8);
}

// The message is stored without its "error: " prefix, which the test adds along with the fixed
// closing line.
struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // the "error:" line
  std::string usage;    // the usage line
};

TEST(CliParseTest, RejectedCommandLinesAreUsageErrors) {
  const std::string serve_usage = "Usage: orvane-studio-cli serve [OPTIONS] [FOLDER]";
  const std::string annotate_usage = "Usage: orvane-studio-cli annotate [OPTIONS] [FILES]...";
  const std::string top_usage = "Usage: orvane-studio-cli [OPTIONS] <COMMAND>";
  // Names must match in full and in case, so "ser", "Serve" and "--no-ope" are unknown rather than
  // abbreviations. A value after --port is taken even when it starts with a dash, which makes "-1"
  // an invalid number and not an unknown option, while "--port=" counts as no value. A flag takes
  // no value, not even "true". In the invalid UTF-8 row the byte 0xe9 is shown as the replacement
  // character U+FFFD, whose UTF-8 bytes are ef bf bd.
  const std::vector<UsageCase> cases = {
      {{"frob"}, "unrecognized subcommand 'frob'", top_usage},
      {{"ser"}, "unrecognized subcommand 'ser'", top_usage},
      {{"Serve"}, "unrecognized subcommand 'Serve'", top_usage},
      {{"--bogus"}, "unexpected argument '--bogus' found", top_usage},
      {{"serve", "--port", "65536"},
       "invalid value '65536' for '--port <PORT>': a whole number from 0 to 65535 is needed", serve_usage},
      {{"serve", "--port", "-1"},
       "invalid value '-1' for '--port <PORT>': a whole number from 0 to 65535 is needed", serve_usage},
      {{"serve", "--port=12ab"},
       "invalid value '12ab' for '--port <PORT>': a whole number from 0 to 65535 is needed", serve_usage},
      {{"serve", "--port="}, "a value is required for '--port <PORT>' but none was supplied", serve_usage},
      {{"serve", "--port"}, "a value is required for '--port <PORT>' but none was supplied", serve_usage},
      {{"serve", "--port", "1", "--port", "2"}, "the argument '--port <PORT>' cannot be used multiple times",
       serve_usage},
      {{"serve", "--no-open", "--no-open"}, "the argument '--no-open' cannot be used multiple times",
       serve_usage},
      {{"serve", "--no-open=false"}, "unexpected value 'false' for '--no-open' found; no more were expected",
       serve_usage},
      {{"serve", "--no-open=true"}, "unexpected value 'true' for '--no-open' found; no more were expected",
       serve_usage},
      {{"serve", "a", "b"}, "unexpected argument 'b' found", serve_usage},
      {{"serve", "--version"}, "unexpected argument '--version' found", serve_usage},
      {{"serve", "-V"}, "unexpected argument '-V' found", serve_usage},
      {{"serve", "--no-ope"}, "unexpected argument '--no-ope' found", serve_usage},
      {{"annotate", "--json", "--json"}, "the argument '--json' cannot be used multiple times", annotate_usage},
      {{"annotate", "--workspace", "a", "--workspace", "b"},
       "the argument '--workspace <WORKSPACE>' cannot be used multiple times", annotate_usage},
      {{"annotate", "-j"}, "unexpected argument '-j' found", annotate_usage},
      {{"prov"}, "the following required argument was not provided: <FOLDER>",
       "Usage: orvane-studio-cli prov [OPTIONS] <FOLDER>"},
      {{"prov", "a", "b"}, "unexpected argument 'b' found", "Usage: orvane-studio-cli prov [OPTIONS] <FOLDER>"},
      {{"prov", "a", "--", "b"}, "unexpected argument 'b' found",
       "Usage: orvane-studio-cli prov [OPTIONS] <FOLDER>"},
      {{"catalogue", "x"}, "unexpected argument 'x' found", "Usage: orvane-studio-cli catalogue [OPTIONS]"},
      {{"catalogue", "--linkml", "--linkml"}, "the argument '--linkml' cannot be used multiple times",
       "Usage: orvane-studio-cli catalogue [OPTIONS]"},
      {{"update-check", "a", "b"}, "unexpected argument 'b' found",
       "Usage: orvane-studio-cli update-check [OPTIONS] [SOURCE]"},
      {{"update-check", "caf\xe9"}, "invalid UTF-8 was detected in 'caf\xef\xbf\xbd'",
       "Usage: orvane-studio-cli update-check [OPTIONS] [SOURCE]"},
      {{"version", "--json", "--json"}, "the argument '--json' cannot be used multiple times",
       "Usage: orvane-studio-cli version [OPTIONS]"},
      {{"version", "--js"}, "unexpected argument '--js' found", "Usage: orvane-studio-cli version [OPTIONS]"},
      {{"help", "frob"}, "unrecognized subcommand 'frob'", "Usage: orvane-studio-cli help [COMMAND]..."},
      // The arguments quoted are shown, never obeyed by the terminal.
      {{"fr\x1b[2Job\n"}, "unrecognized subcommand 'fr\\x1b[2Job\\n'", top_usage},
      {{"serve", "--port", "1\x9b"}, "invalid value '1\\x9b' for '--port <PORT>': a whole number from 0 to 65535 is needed",
       serve_usage},
  };
  // The message labels each check, since the rows share one loop and a failure would not tell
  // which one broke.
  for (const auto& c : cases) {
    Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.outcome.cli) << c.message;
    EXPECT_EQ(parsed.outcome.exit_code, 2) << c.message;
    EXPECT_EQ(parsed.out, "") << c.message;
    // The error, the usage line and the hint are separated by blank lines. For "frob" that gives
    // "error: unrecognized subcommand 'frob'", the top-level usage, then the hint. The usage is
    // that of the subcommand reached before the error, or the top level if none was recognised.
    EXPECT_EQ(parsed.err, "error: " + c.message + "\n\n" + c.usage +
                              "\n\nFor more information, try '--help'.\n");
  }
}

}  // namespace
}  // namespace orv::cli
