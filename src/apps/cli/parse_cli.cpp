/*
 * Turns the argument list into one typed subcommand, or answers help, version and usage errors
 * itself. parse_cli splits the words at the first "--", lets CLI11 collect what comes before,
 * hands the later words to the positionals, and only then has check_parsed judge the result and
 * command_of convert it. Required marks are lifted for the parse and must be back before a usage
 * line is rendered or check_parsed runs. The command tree is built anew for each call, so no
 * results carry over.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "apps/cli/cli.hpp"
#include "apps/cli/command_table.hpp"
#include "apps/cli/help_text.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::cli {

// The parser collects; this layer decides. Every usage error then has one form
// ("error: …", the usage line, the pointer to --help) and the exit code 2:
// extras, a second use of an option, required values, --port's range, text that
// must be UTF-8 and everything after "--" are handled here.

namespace {

// `app` points into the tree that parse_cli owns, so an error must be reported while that tree
// lives.
struct UsageError {
  std::string message;
  const CLI::App* app;  // whose usage line is shown
};

// Without a filter get_subcommands gives the parsed ones, so this walks to the deepest command the
// user reached, or stays at the root.
CLI::App& selected(CLI::App& root) {
  CLI::App* app = &root;
  while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
  return *app;
}

int report_usage_error(const UsageError& error, const std::string& program, std::ostream& err) {
  // The message quotes the arguments as given.
  err << "error: " << core::escape_controls(error.message) << "\n";
  err << "\n";
  err << render_usage(*error.app, program) << "\n";
  err << "\n";
  err << "For more information, try '--help'.\n";
  return 2;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  // Digits only, so "+80" and "0x50" are refused, while "0080" passes and gives 80. Below, 65535
  // passes and 65536 does not.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return {};
  return static_cast<uint16_t>(value);
}

const CLI::Option* find_option(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options()) {
    // check_name matches a positional's name as well as a dashed one, so "FOLDER" and "--port"
    // share this lookup.
    if (option->check_name(name)) return option;
  }
  return nullptr;
}

bool flag_given(const CLI::App& app, const char* name) {
  const CLI::Option* option = find_option(app, name);
  return option && option->count() > 0;
}

std::optional<std::string> value_of(const CLI::App& app, const char* name) {
  const CLI::Option* option = find_option(app, name);
  if (!option || option->count() == 0) return std::nullopt;
  return option->results().front();
}

std::vector<std::string> values_of(const CLI::App& app, const char* name) {
  const CLI::Option* option = find_option(app, name);
  return option ? option->results() : std::vector<std::string>{};
}

// The parser would refuse a missing required value before this layer sees the
// rest, so requirements are lifted while parsing and checked afterwards.
std::vector<CLI::Option*> lift_requirements(CLI::App& app) {
  std::vector<CLI::Option*> lifted;
  for (CLI::Option* option : app.get_options()) {
    if (option->get_required()) {
      option->required(false);
      lifted.push_back(option);
    }
  }
  // The filter makes this list the declared subcommands; nothing is parsed yet, so the plain call
  // would give none.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    auto more = lift_requirements(*sub);
    lifted.insert(lifted.end(), more.begin(), more.end());
  }
  return lifted;
}

// Hands the values after "--" to the command's positionals; gives what is left.
std::vector<std::string> take_positional_values(CLI::App& app, std::vector<std::string> values) {
  // Positionals are filled in the order of the option list, and a single one that got its value
  // before the mark keeps it: `prov a -- b` leaves "b" over, which check_parsed then refuses.
  size_t next = 0;
  for (CLI::Option* option : app.get_options()) {
    if (!option->get_positional() || next == values.size()) continue;
    if (takes_many(*option)) {
      while (next < values.size()) option->add_result(values[next++]);
    } else if (option->count() == 0) {
      option->add_result(values[next++]);
    }
  }
  return {values.begin() + static_cast<std::ptrdiff_t>(next), values.end()};
}

// `words`: the arguments the parser saw.
std::optional<UsageError> check_parsed(const CLI::App& root, const CLI::App& app,
                                       const std::vector<std::string>& words,
                                       const std::vector<std::string>& left_over) {
  const bool no_subcommand = &app == &root;
  std::vector<std::string> extras;
  // Unknown words may be held at different levels, so they are gathered from the command up to the
  // root. The words left from after "--" come last, and the first extra is the one reported.
  for (const CLI::App* level = &app; level != nullptr; level = level->get_parent()) {
    auto more = level->remaining();
    extras.insert(extras.end(), more.begin(), more.end());
  }
  extras.insert(extras.end(), left_over.begin(), left_over.end());
  if (!extras.empty()) {
    // A bare word at the top is taken for a mistyped subcommand; anything else gets the general
    // message.
    if (no_subcommand && !extras.front().starts_with("-")) {
      return UsageError{fmt::format("unrecognized subcommand '{}'", extras.front()), &root};
    }
    return UsageError{fmt::format("unexpected argument '{}' found", extras.front()), &app};
  }
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional()) continue;
    if (option->count() > 1) {
      return UsageError{
          fmt::format("the argument '{}' cannot be used multiple times", option_display(*option)),
          &app};
    }
    // The parser would read "--json=false" and the like; a flag takes no value.
    if (is_flag(*option) && option->count() == 1) {
      // The words are searched as typed: `--json=false` is reported as the value 'false' for
      // '--json'.
      for (const std::string& arg : words) {
        for (const std::string& name : option->get_lnames()) {
          const std::string prefix = "--" + name + "=";
          if (arg.starts_with(prefix)) {
            return UsageError{fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                          arg.substr(prefix.size()), option_display(*option)),
                              &app};
          }
        }
      }
    }
  }
  // Checked after extras and repeats, so `prov --bad` complains of '--bad' and not of the missing
  // FOLDER. It relies on the required marks being restored.
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_required() && option->count() == 0) {
      return UsageError{fmt::format("the following required argument was not provided: {}",
                                    option_display(*option)),
                        &app};
    }
  }
  // Comes last, so that `--bad` alone is reported as an unexpected argument first.
  if (no_subcommand) return UsageError{"a subcommand is required", &root};
  return std::nullopt;
}

using Converted = std::variant<Cli, UsageError>;

Converted serve_of(const CLI::App& app) {
  Serve serve;
  serve.folder = value_of(app, "FOLDER");
  serve.no_open = flag_given(app, "--no-open");
  const std::string port_text = value_of(app, "--port").value_or(default_port_text());
  auto port = parse_port(port_text);
  if (!port) {
    return UsageError{fmt::format("invalid value '{}' for '{}': a whole number from 0 to 65535 is needed",
                                  port_text, option_display(*find_option(app, "--port"))),
                      &app};
  }
  serve.port = *port;
  return Cli{serve};
}

Converted update_check_of(const CLI::App& app) {
  UpdateCheck update_check{value_of(app, "SOURCE")};
  // Refusing other bytes here keeps the rule stated on UpdateCheck::source; the lossy form is only
  // for the message.
  if (update_check.source && !core::is_valid_utf8(*update_check.source)) {
    return UsageError{fmt::format("invalid UTF-8 was detected in '{}'",
                                  core::decode_utf8_lossy(*update_check.source)),
                      &app};
  }
  return Cli{update_check};
}

Converted command_of(const CLI::App& app) {
  const std::string& name = app.get_name();
  if (name == "serve") return serve_of(app);
  if (name == "annotate") {
    return Cli{Annotate{values_of(app, "FILES"), value_of(app, "--workspace"), flag_given(app, "--json")}};
  }
  if (name == "prov") return Cli{Prov{value_of(app, "FOLDER").value_or("")}};
  if (name == "catalogue") return Cli{Catalogue{flag_given(app, "--linkml")}};
  if (name == "update-check") return update_check_of(app);
  // What remains is `version`: parse_cli handles `help` before this call, and check_parsed refuses
  // a line without a subcommand.
  return Cli{Version{flag_given(app, "--json")}};
}

// `help [COMMAND]...`: the help of the named subcommand, or of the top level.
std::variant<const CLI::App*, UsageError> help_target(const CLI::App& root, const CLI::App& help) {
  const CLI::App* target = &root;
  // Each word goes one level down: `help serve` ends at serve, while `help serve x` fails because
  // serve has no subcommands.
  for (const std::string& word : values_of(help, "COMMAND")) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == word) next = sub;
    }
    if (!next) return UsageError{fmt::format("unrecognized subcommand '{}'", word), &help};
    target = next;
  }
  return target;
}

}  // namespace

ParseOutcome parse_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string program =
      args.empty() ? std::string(cli_program_name) : platform::file_name_of(args.front());
  std::unique_ptr<CLI::App> root = cli_root_command();
  // Without arguments the help goes to `err` and gives 2, while --help writes to `out` and gives
  // 0. The early return also covers an empty list, so args.begin() + 1 below stays in range.
  if (args.size() <= 1) {
    err << render_help(*root, program);
    return {std::nullopt, 2};
  }

  std::vector<CLI::Option*> lifted = lift_requirements(*root);
  auto restore_requirements = [&] {
    for (CLI::Option* option : lifted) option->required(true);
  };

  // Everything after the first "--" is a positional value, whatever it looks like.
  auto mark = std::find(args.begin() + 1, args.end(), "--");
  std::vector<std::string> after_mark;
  // Only the first mark separates: in `annotate -- a -- b` the second "--" is itself a value.
  if (mark != args.end()) after_mark.assign(mark + 1, args.end());

  // The parser takes the arguments last first.
  const std::vector<std::string> words(args.begin() + 1, mark);
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    root->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Restored first so that prov's help shows <FOLDER>, not [FOLDER].
    restore_requirements();
    out << render_help(selected(*root), program);
    return {std::nullopt, 0};
  } catch (const CLI::CallForAllHelp&) {
    restore_requirements();
    out << render_help(selected(*root), program);
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion& e) {
    // No usage line is rendered here, so the marks can stay lifted.
    out << e.what() << "\n";
    return {std::nullopt, 0};
  } catch (const CLI::ArgumentMismatch& e) {
    // "--port: 1 required PORT missing": an option without its value.
    restore_requirements();
    CLI::App& app = selected(*root);
    const std::string what = e.what();
    // The part before the colon is tried as an option name; when none matches, the parser's own
    // text is shown instead.
    const CLI::Option* option = find_option(app, what.substr(0, what.find(':')));
    std::string message =
        option ? fmt::format("a value is required for '{}' but none was supplied", option_display(*option))
               : what;
    return {std::nullopt, report_usage_error({message, &app}, program, err)};
  } catch (const CLI::ParseError& e) {
    restore_requirements();
    return {std::nullopt, report_usage_error({e.what(), &selected(*root)}, program, err)};
  }
  restore_requirements();

  CLI::App& app = selected(*root);
  const std::vector<std::string> left_over = take_positional_values(app, after_mark);
  if (auto error = check_parsed(*root, app, words, left_over)) {
    return {std::nullopt, report_usage_error(*error, program, err)};
  }

  if (app.get_name() == "help") {
    auto target = help_target(*root, app);
    if (auto* error = std::get_if<UsageError>(&target)) {
      return {std::nullopt, report_usage_error(*error, program, err)};
    }
    out << render_help(*std::get<const CLI::App*>(target), program);
    return {std::nullopt, 0};
  }

  Converted converted = command_of(app);
  if (auto* error = std::get_if<UsageError>(&converted)) {
    return {std::nullopt, report_usage_error(*error, program, err)};
  }
  return {std::get<Cli>(std::move(converted)), 0};
}

}  // namespace orv::cli
