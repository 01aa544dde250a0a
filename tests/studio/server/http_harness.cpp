/*
 * Implements the client side of the server tests: building and sending requests, reading replies,
 * and running a studio in this process or a built program as a child. TestStudio::get and post
 * build a request text, send_raw carries it over a new loopback connection, and parse_reply splits
 * what came back. Requests ask for the connection to be closed, because send_raw takes the close
 * as the end of the reply. Child gathers output in a pending buffer that read_line and read_rest
 * share, so text read too early by one is still there for the other.
 */
#include "studio/server/http_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/socket_client.hpp"
#include "platform/files.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace orv::studio::testing {

namespace {

// The casts to unsigned char matter because std::tolower is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_ignoring_case(n, name)) return v;
  return std::nullopt;
}

bool HttpReply::has_header_prefix(std::string_view prefix) const {
  for (const auto& [n, v] : headers)
    if (n.size() >= prefix.size() && same_ignoring_case(std::string_view(n).substr(0, prefix.size()), prefix))
      return true;
  return false;
}

// Works on the whole text received. If the header never ends or does not start with "HTTP/1.", the
// reply keeps status 0 but still carries raw for the test to look at.
HttpReply parse_reply(const std::string& raw) {
  HttpReply reply;
  reply.raw = raw;
  std::string_view rest = raw;
  while (true) {
    size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos || !rest.starts_with("HTTP/1.")) return reply;
    std::string_view head = rest.substr(0, end);
    std::string_view after = rest.substr(end + 4);
    size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    int status = 0;
    // In "HTTP/1.1 200 OK" the three digits start at index 9, so the line needs at least 12
    // characters. A shorter one leaves the status at 0.
    if (status_line.size() >= 12) status = std::stoi(std::string(status_line.substr(9, 3)));
    // An interim answer has no body, so the next header starts right after its blank line.
    if (status == 100) {
      rest = after;
      continue;
    }
    reply.status = status;
    std::string_view lines = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!lines.empty()) {
      size_t e = lines.find("\r\n");
      std::string_view line = lines.substr(0, e);
      lines = e == std::string_view::npos ? std::string_view{} : lines.substr(e + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      // Splitting at the first colon keeps later ones in the value, as in a Host value with a
      // port. Leading spaces are then dropped, but trailing ones stay.
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    reply.body = std::string(after);
    // Bytes beyond the declared length are cut off. A body shorter than declared is left as it is,
    // so a test can notice that the reply broke off.
    if (auto length = reply.header("Content-Length")) {
      size_t n = std::stoul(*length);
      if (reply.body.size() > n) reply.body.resize(n);
    }
    return reply;
  }
}

// Failing to connect, send or receive gives an empty reply with status 0 instead of an error. At
// most 64 MiB is asked for.
HttpReply send_raw(uint16_t port, std::string_view request, int timeout_ms) {
  auto connection = platform::LoopbackConnection::connect(port, timeout_ms);
  if (!connection) return {};
  if (!connection->send_all(request, timeout_ms)) return {};
  auto raw = connection->receive_until_closed(size_t{64} << 20, timeout_ms);
  if (!raw) return {};
  return parse_reply(*raw);
}

std::string build_request(std::string_view method, std::string_view target,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::optional<std::string_view> body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  // An empty body still gets "Content-Length: 0"; only an absent one leaves the header out.
  if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (body) out += *body;
  return out;
}

std::string query_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15. Byte 0xC3 gives the digits at 12 and 3, so
  // "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

TestStudio::TestStudio(std::string_view name, bool add_workspace) : scratch_(std::string("http_") + std::string(name)) {
  config_ = scratch_.file("config");
  // Has to come before serve_start, so that the studio reads and writes its configuration in the
  // scratch folder.
  env_.set("ORV_STUDIO_CONFIG", config_);
  std::optional<std::string> folder;
  if (add_workspace) {
    scratch_.write("ws/hello.txt", "hello, studio\n");
    folder = scratch_.file("ws");
  }
  auto started = serve_start(0, folder);
  if (!started) {
    // The accessors dereference studio_ unchecked, so a test could not go on without a server.
    ADD_FAILURE() << "the studio did not start: " << started.error();
    std::abort();
  }
  studio_ = std::move(*started);
  // Kept in canonical form because the folder list holds that form and matches it byte for byte.
  if (add_workspace) workspace_ = *platform::canonical_path(*folder);
}

// The studio ends first, while the environment setting and the scratch folder it uses are still in
// place.
TestStudio::~TestStudio() { studio_.reset(); }

HttpReply TestStudio::get(std::string_view target, bool with_token) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (with_token) headers.emplace_back("X-Studio-Token", token());
  return send_raw(port(), build_request("GET", target, headers));
}

HttpReply TestStudio::post(std::string_view target, std::string_view body, bool with_token) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (with_token) headers.emplace_back("X-Studio-Token", token());
  headers.emplace_back("Content-Type", "application/json");
  return send_raw(port(), build_request("POST", target, headers, body));
}

// Only the workspace path is encoded here; query is appended as given, so the caller encodes its
// own values.
std::string TestStudio::api(std::string_view route, std::string_view query) const {
  std::string target = "/api/" + std::string(route) + "?ws=" + query_encode(workspace_);
  if (!query.empty()) target += "&" + std::string(query);
  return target;
}

// Any failure leaves pid_ at -1, which started() reports. The pipe is opened close-on-exec so that
// the child keeps just the copies made on its descriptors 1 and 2.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env_changes) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied after the inherited variables, so a change replaces the value of the same name instead
  // of adding a second entry.
  for (const auto& [k, v] : env_changes) env[k] = v;
  std::vector<std::string> env_texts;
  for (const auto& [k, v] : env) env_texts.push_back(k + "=" + v);
  // Pointers are taken only once env_texts is complete, because a growing vector would move its
  // strings and leave earlier pointers dangling. The strings must also outlive the posix_spawn
  // call.
  std::vector<char*> envp;
  for (auto& t : env_texts) envp.push_back(t.data());
  envp.push_back(nullptr);

  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's own write end is closed next; while it stayed open, reading would never see the
  // end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = out_pipe[0];
}

Child::~Child() {
  // A process already collected by wait_exit is skipped, since its number may by then belong to
  // another process. Otherwise the wait after the kill keeps it from remaining as a zombie.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

// The deadline is fixed once, so output arriving in small pieces does not extend the wait. If time
// or output ends before a newline, the partial line stays in pending_ for read_rest.
std::optional<std::string> Child::read_line(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // Nothing ready or an interrupted call leads back to the top, where the time left is worked
    // out afresh.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string Child::read_rest(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Starts with what read_line had taken from the pipe but not handed out.
  std::string out = std::move(pending_);
  pending_.clear();
  while (out_fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Polls without blocking. A child ended by a signal gives 128 plus its number, as shells do, so
// SIGKILL (9) gives 137. Ask once: after the child has been collected, a further call finds
// nothing and returns no value when the time is up.
std::optional<int> Child::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  std::optional<int> code;
  eventually(
      [&] {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
          reaped_ = true;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        }
        return false;
      },
      timeout_ms);
  return code;
}

// A file that cannot be opened reads as empty text, so check file_exists where the difference
// matters.
std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True for folders as well. Links are followed, so one whose target is missing counts as absent.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string built_program(std::string_view name) { return std::string(ORV_BINARY_DIR) + "/bin/" + std::string(name); }

}  // namespace orv::studio::testing
