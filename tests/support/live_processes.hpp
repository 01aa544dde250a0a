#pragma once
// Finding what a test's outside programs left running: a `sleep` started with a
// length of its own (a number no other process uses) is found by that argument.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orv::testing {

// A sleep length of about 1000 s that no other test run uses, as its text.
inline std::string unique_sleep_seconds() {
  static std::atomic<unsigned> made{0};
  return "1000." + std::to_string(::getpid()) + "0" + std::to_string(++made);
}

// The pids of live processes (zombies have no command line) with `argument`
// among their arguments.
inline std::vector<pid_t> live_processes_with_argument(const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string cmdline = text.str();
    size_t from = 0;
    for (size_t at; (at = cmdline.find('\0', from)) != std::string::npos; from = at + 1) {
      if (cmdline.compare(from, at - from, argument) == 0) {
        found.push_back(static_cast<pid_t>(std::stoi(name)));
        break;
      }
    }
  }
  return found;
}

// Waits, bounded, until no live process has the argument (a killed process may
// take a moment to go).
inline bool eventually_none_with_argument(const std::string& argument, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!live_processes_with_argument(argument).empty()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace orv::testing
