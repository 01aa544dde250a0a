#pragma once
// Talking to a real studio server over loopback: a studio started in this
// process on a free port with its own configuration folder, a small HTTP
// client that sends requests byte for byte as written, and a child process
// for the tests that run the built programs.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "studio/server/scoped_env.hpp"
#include "studio/server/studio_startup.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio::testing {

struct HttpReply {
  int status = 0;  // 0: no reply could be read
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;

  // The first header of that name, in any case.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header_prefix(std::string_view prefix) const;
};

// Reads the reply to one request (sent with "Connection: close"); interim 100
// answers are skipped. Each receive waits at most `timeout_ms`.
HttpReply parse_reply(const std::string& raw);
HttpReply send_raw(uint16_t port, std::string_view request, int timeout_ms = 10000);

// Builds "METHOD target HTTP/1.1" with Host, the headers given, Connection:
// close and, for a body, its Content-Length.
std::string build_request(std::string_view method, std::string_view target,
                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                          std::optional<std::string_view> body = std::nullopt);

// A studio in this process: a scratch folder holding the configuration folder
// (ORV_STUDIO_CONFIG) and a workspace, the server on a free port.
class TestStudio {
 public:
  explicit TestStudio(std::string_view name, bool add_workspace = true);
  ~TestStudio();

  uint16_t port() const { return studio_->port(); }
  const std::string& token() const { return studio_->state().token; }
  const std::string& workspace() const { return workspace_; }  // canonical, on the folder list
  const std::string& config() const { return config_; }
  const orv::testing::ScratchFolder& scratch() const { return scratch_; }
  StudioServer& server() { return *studio_; }

  HttpReply get(std::string_view target, bool with_token = true);
  HttpReply post(std::string_view target, std::string_view body, bool with_token = true);
  // The target with ws= (percent-encoded) and the extra query.
  std::string api(std::string_view route, std::string_view query = {}) const;

 private:
  orv::testing::ScratchFolder scratch_;
  ScopedEnv env_;
  std::string config_;
  std::string workspace_;
  std::unique_ptr<StudioServer> studio_;
};

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ /.
std::string query_encode(std::string_view text);

// A child process with its standard output and standard error on one pipe;
// killed when destroyed if still running.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env_changes);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line of standard output, waiting at most `timeout_ms`.
  std::optional<std::string> read_line(int timeout_ms);
  // What the child writes from here until it closes its streams (or the time is up).
  std::string read_rest(int timeout_ms);
  // The exit status when the child ends within `timeout_ms`.
  std::optional<int> wait_exit(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

std::string read_file_text(const std::string& path);
bool file_exists(const std::string& path);
// Polls until the predicate holds or the time is up.
template <class F>
bool eventually(F&& predicate, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string built_program(std::string_view name);

}  // namespace orv::studio::testing
