/*
 * Calls open_url_in_browser under a PATH the test controls and watches the effects: what the
 * opener received, how long the call took and whether a child process stays behind. PATH belongs
 * to the whole process, so each test saves it, changes it for the one call and puts it back
 * straight after.
 */
#include "platform/browser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.hpp"

using namespace orv::platform;

namespace {

TEST(Browser, HandsTheAddressToXdgOpenAsOneArgument) {
  std::string dir = ::testing::TempDir() + "/orv_browser_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string record = dir + "/opened";
  // A stand-in that records how many arguments it got and the first one.
  {
    std::ofstream script(dir + "/xdg-open");
    // The script writes to a .tmp name and then renames it, so the waiting loop below cannot find
    // a half-written record.
    script << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << record << ".tmp'; mv '" << record << ".tmp' '"
           << record << "'\n";
  }
  ::chmod((dir + "/xdg-open").c_str(), 0755);

  const char* old = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  // The spaces, quotes, semicolon and $(touch pwned) would be split or run by a shell; arriving as
  // one unchanged argument shows that none was involved.
  const std::string url = "http://127.0.0.1:7850/#t=0123abcd&ws=%2Ftmp%2Fmy%20ws%5Cx;$(touch pwned) 'q'";
  int64_t start = monotonic_ns();
  open_url_in_browser(url);
  int64_t elapsed_ms = (monotonic_ns() - start) / 1'000'000;
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_LT(elapsed_ms, 2000);

  // The opener runs on after the call has returned, so its record is awaited for up to five
  // seconds.
  int64_t end = monotonic_ns() + int64_t{5000} * 1'000'000;
  while (!std::filesystem::exists(record) && monotonic_ns() < end) sleep_ms(10);
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1\n" + url);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  std::filesystem::remove_all(dir);
}

// The children of this process, as the kernel lists them for each of its threads.
std::string child_pids() {
  std::string out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::stringstream text;
    text << in.rdbuf();
    out += text.str();
  }
  return out;
}

TEST(Browser, AMissingOpenerIsDroppedSilentlyAndLeavesNoChild) {
  // Starting with no children means that one found at the end must come from the call below.
  ASSERT_EQ(child_pids(), "");
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent-orv-folder", 1);
  EXPECT_NO_THROW(open_url_in_browser("http://127.0.0.1:1/"));
  ::setenv("PATH", saved.c_str(), 1);
  // Whether or not a child was started, none is left behind, not even a zombie.
  int64_t end = monotonic_ns() + int64_t{5000} * 1'000'000;
  while (child_pids() != "" && monotonic_ns() < end) sleep_ms(10);
  EXPECT_EQ(child_pids(), "");
}

}  // namespace
