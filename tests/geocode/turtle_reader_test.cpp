#include "geocode/turtle_reader.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>

namespace orv::geocode {
namespace {

constexpr std::string_view kBase = "file:///ws/catalogues/";
constexpr std::string_view kHead = "@prefix ex: <urn:x:> .\n<urn:s> ex:p ";

struct Read {
  std::optional<TurtleError> error;
  size_t statements = 0;
};

Read read(std::string_view text) {
  Read r;
  r.error = read_turtle(text, kBase, [&](const TurtleStatement&) { ++r.statements; });
  return r;
}

// `levels` blank nodes (or lists) each inside the last, holding 1.
std::string nested(int levels, char open) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open == '[' ? "[ex:p " : "( ";
  text += "1";
  text.append(static_cast<size_t>(levels), open == '[' ? ']' : ')');
  return text;
}

// The zero-based line and column of an offset, lines ending at '\n'.
std::pair<uint64_t, uint64_t> line_and_column(std::string_view text, size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const size_t lf = before.rfind('\n');
  return {static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n')),
          lf == std::string_view::npos ? offset : offset - lf - 1};
}

// The offset of the n-th (from 1) `open` at or after `from`.
size_t nth_open(std::string_view text, size_t from, int n, char open) {
  size_t at = from - 1;
  for (int i = 0; i < n; ++i) at = text.find(open, at + 1);
  return at;
}

TEST(TurtleReader, NestingPastTheLimitIsRefusedWhateverComesBefore) {
  // Each lead is the first object, written before deeply nested ones; none may
  // hide the brackets that follow it. `opens` counts brackets of the lead that
  // stay open; `valid` whether the lead is good Turtle, so a shallow text reads.
  const struct {
    std::string_view lead;
    int opens;
    bool valid;
  } cases[] = {
      // Escapes in local names: the escaped character is part of the name.
      {R"(ex:o\#)", 0, true},
      {R"(ex:o\')", 0, true},
      {R"(ex:o\(\))", 0, true},
      {R"(ex:a\#b\'c\(d\)e\,f)", 0, true},
      {R"(ex:\#start)", 0, true},
      {"ex:o%5B", 0, true},
      // Escapes the library refuses in a name: no string, and the bracket counts.
      {R"(ex:o\")", 0, false},
      {R"(ex:o\[)", 1, false},
      // Strings of the four forms, with their escapes and the other quotes inside.
      {R"("a\"[(b#<")", 0, true},
      {R"('a\'[(b#<')", 0, true},
      {R"("a\\")", 0, true},
      {R"("""a"b""c\"""[(#<""")", 0, true},
      {R"('''a'b''c\'''[(#<''')", 0, true},
      {"\"\"\"two\nlines [ (\"\"\"", 0, true},
      {R"("x"@en-GB)", 0, true},
      {R"("\u0022[")", 0, true},
      {R"("")", 0, true},
      // A string cut short by a line end or a bad escape ends there.
      {"\"open\n", 0, false},
      {R"("bad \q)", 0, false},
      // Comments: only where a token can start, and they end at either line end.
      {"ex:o # [ ( \" '\n", 0, true},
      {"ex:o # [ ( \" '\r", 0, true},
      {"ex:o#'[\n", 0, true},
      // IRIs, and where one ends at a fault.
      {"<urn:o#[(\"x>", 0, false},
      {"<urn:o#[('>", 0, true},
      {R"(<urn:\u0041[>)", 0, true},
      {"\"1\"^^<urn:t>", 0, true},
      {"<urn:a b", 0, false},
      {R"(<urn:a\u003E)", 0, false},
  };
  for (char open : {'[', '('}) {
    for (const auto& c : cases) {
      const std::string prefix = std::string(kHead) + std::string(c.lead) + " , ";
      const std::string deep = prefix + nested(300, open) + " .\n";
      const Read refused = read(deep);
      if (!refused.error) {
        ADD_FAILURE() << "not refused after " << c.lead << " with " << open;
        continue;
      }
      EXPECT_EQ(refused.error->description, "blank nodes or collections nested more than 256 deep") << c.lead;
      // Nothing was read: the library never saw the text.
      EXPECT_EQ(refused.statements, 0u) << c.lead;
      const auto [line, column] = line_and_column(deep, nth_open(deep, prefix.size(), 257 - c.opens, open));
      EXPECT_EQ(refused.error->line, line) << c.lead << " " << open;
      EXPECT_EQ(refused.error->column, column) << c.lead << " " << open;

      const std::string shallow = prefix + nested(20, open) + " .\n";
      const Read fine = read(shallow);
      if (c.valid) {
        EXPECT_FALSE(fine.error) << c.lead << ": " << fine.error->description;
        EXPECT_GT(fine.statements, 20u) << c.lead;
      } else {
        ASSERT_TRUE(fine.error) << c.lead;
        EXPECT_NE(fine.error->description, "blank nodes or collections nested more than 256 deep") << c.lead;
      }
    }
  }
}

TEST(TurtleReader, BracketsHiddenInStringsIrisAndCommentsDoNotCount) {
  const std::string many = std::string(300, '[') + std::string(300, '(');
  const std::string texts[] = {
      std::string(kHead) + "\"" + many + "\\\"" + many + "\" .",
      std::string(kHead) + "'" + many + "\\'" + many + "' .",
      std::string(kHead) + "\"\"\"" + many + "\"\"" + many + "\\\"\"\"" + many + "\"\"\" .",
      std::string(kHead) + "'''" + many + "''" + many + "\n" + many + "''' .",
      std::string(kHead) + "<urn:" + many + "> .",
      "# " + many + "\r" + std::string(kHead) + "ex:o # " + many + "\n.",
  };
  for (const std::string& text : texts) {
    const Read r = read(text);
    EXPECT_FALSE(r.error) << text.substr(0, 60) << ": " << r.error->description;
    EXPECT_EQ(r.statements, 1u);
  }
}

// A thread with a small stack reading a text nested within the limit: the
// library's recursion is held within the stack it has, never past it.
void* read_on_small_stack(void* result) {
  const std::string text = std::string(kHead) + nested(250, '[') + " .";
  *static_cast<Read*>(result) = read(text);
  return nullptr;
}

TEST(TurtleReader, TheLibraryNeverRecursesPastTheStackItHas) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 << 10), 0);
  Read result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, read_on_small_stack, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->description, "blank nodes or collections nested more than 256 deep");
  EXPECT_EQ(result.error->line, 1u);
  // The same text on the test's own stack reads whole.
  const Read whole = read(std::string(kHead) + nested(250, '[') + " .");
  EXPECT_FALSE(whole.error) << whole.error->description;
  EXPECT_EQ(whole.statements, 251u);
}

}  // namespace
}  // namespace orv::geocode
