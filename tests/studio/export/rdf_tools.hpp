#pragma once
// Checking TriG against two independent parsers: serdi (serd) and rapper
// (raptor2). Both are Debian packages that scripts/install-deps installs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orv::studio::testing {

inline bool have_program(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline bool have_rdf_tools() {
  static const bool found = have_program("serdi") && have_program("rapper");
  return found;
}

struct ParseOutcome {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

inline ParseOutcome run_capturing(const std::string& command) {
  ParseOutcome outcome;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) outcome.output.append(buf, n);
  const int status = ::pclose(pipe);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The file as N-Quads through serdi; exit code 0 when serdi read it all.
inline ParseOutcome serdi_nquads(const std::string& path) {
  return run_capturing("serdi -i trig -o nquads '" + path + "'");
}

// rapper's count mode: exit code 0 when the file parses as TriG.
inline ParseOutcome rapper_check(const std::string& path) {
  return run_capturing("rapper -q -i trig -c '" + path + "'");
}

inline void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace orv::studio::testing

#define ORV_REQUIRE_RDF_TOOLS() \
  if (!::orv::studio::testing::have_rdf_tools()) GTEST_SKIP() << "serdi and rapper are not installed"

// Both parsers accept the TriG file.
#define EXPECT_TRIG_PARSES(path)                                                 \
  do {                                                                           \
    auto serd_outcome_ = ::orv::studio::testing::serdi_nquads(path);             \
    EXPECT_EQ(serd_outcome_.exit_code, 0) << "serdi: " << serd_outcome_.output;  \
    auto rapper_outcome_ = ::orv::studio::testing::rapper_check(path);           \
    EXPECT_EQ(rapper_outcome_.exit_code, 0) << "rapper: " << rapper_outcome_.output; \
  } while (0)
