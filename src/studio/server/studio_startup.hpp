#pragma once
// Bringing a studio up: the folder list, the access token, the listener on
// 127.0.0.1, the reader registry, the start line of the log, the instance file,
// the server thread, and the address a browser opens.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.hpp"
#include "studio/edition/edition.hpp"
#include "studio/readers/tools.hpp"
#include "studio/server/http_server.hpp"
#include "studio/server/server_state.hpp"

namespace orv::studio {

// The port a studio asks for first, on the command line and from the launcher.
inline constexpr uint16_t kDefaultStudioPort = 7850;

// A running studio. The server thread only waits for the HTTP server to stop;
// the studio normally ends with the process, through the quit route.
class StudioServer {
 public:
  StudioServer(std::string url, SharedServerState state, std::shared_ptr<HttpServer> http);
  ~StudioServer();
  StudioServer(const StudioServer&) = delete;
  StudioServer& operator=(const StudioServer&) = delete;

  const std::string& url() const { return url_; }
  uint16_t port() const { return http_->port(); }
  const ServerState& state() const { return *state_; }

  // Blocks until the server thread ends.
  void wait();
  // Stops the HTTP server, which ends the server thread.
  void stop();

 private:
  std::string url_;
  SharedServerState state_;
  std::shared_ptr<HttpServer> http_;
  std::thread server_thread_;
};

// `folder` is used exactly as given. Error: the system's text when neither the
// port asked for nor any free port can be bound, or when the server cannot start.
core::Result<std::unique_ptr<StudioServer>> serve_start(uint16_t port, const std::optional<std::string>& folder);

// 16 random bytes as 32 lower-case hex digits.
std::string make_access_token();

// "http://127.0.0.1:{port}/#t={token}", then "&ws=" and the percent-encoded
// workspace when there is one.
std::string studio_url(uint16_t port, std::string_view token, const std::optional<std::string>& workspace);
// A-Z a-z 0-9 - . / _ ~ stay; every other byte becomes %XX (upper-case hex).
std::string percent_encode_workspace(std::string_view text);

// "None", or "Some(\"{path}\")" with backslashes and quotes escaped.
std::string tool_debug_text(const std::optional<FoundTool>& tool);
// "{name} {version} ({id}) on port {port}; pelk: {}; ffmpeg: {}".
std::string start_line_text(const Edition& edition, uint16_t port, const Tools& tools);

}  // namespace orv::studio
