/*
 * Starts a studio in a fixed order and wraps the result in an object that owns the server thread.
 * serve_start settles the folder list and the workspace first, then makes the token and binds a
 * socket, because the log line, the instance file and the browser address all need the port that
 * was really obtained. The token made there goes into the shared state, the instance file and the
 * address, so the three agree. The text helpers below it only format and touch no state.
 */
#include "studio/server/studio_startup.hpp"

#include <array>

#include <fmt/format.h>

#include "core/sha256.hpp"
#include "platform/env.hpp"
#include "studio/edition/version.hpp"
#include "studio/readers/registry.hpp"
#include "studio/server/config_folder.hpp"
#include "studio/server/folder_list.hpp"
#include "studio/server/request_handler.hpp"

namespace orv::studio {

StudioServer::StudioServer(std::string url, SharedServerState state, std::shared_ptr<HttpServer> http)
    : url_(std::move(url)), state_(std::move(state)), http_(std::move(http)) {
  // The lambda holds its own shared_ptr to the server and not `this`, so the thread never reaches
  // into the StudioServer object.
  server_thread_ = std::thread([http = http_] { http->wait(); });
}

// Stopping comes first because wait() blocks until the server has ended, and the join must happen
// because destroying a std::thread that is still joinable terminates the process.
StudioServer::~StudioServer() {
  stop();
  wait();
}

void StudioServer::wait() {
  // After a first join the thread is no longer joinable, so the destructor can call this again
  // after an explicit wait().
  if (server_thread_.joinable()) server_thread_.join();
}

void StudioServer::stop() { http_->stop(); }

std::string make_access_token() {
  std::array<uint8_t, 16> bytes{};
  core::random_bytes(bytes);
  return core::to_hex(bytes);
}

std::string percent_encode_workspace(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The byte is taken as unsigned so that values from 0x80 up shift to an index of 8 to 15 in kHex
  // and not to a negative one. A space (0x20) becomes %20, and é in UTF-8 (C3 A9) becomes %C3%A9.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '/' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string studio_url(uint16_t port, std::string_view token, const std::optional<std::string>& workspace) {
  std::string url = fmt::format("http://127.0.0.1:{}/#t={}", port, token);
  // Encoding turns '&' into %26 and '#' into %23, so a folder name cannot split the fragment into
  // further fields.
  if (workspace) url += "&ws=" + percent_encode_workspace(*workspace);
  return url;
}

std::string tool_debug_text(const std::optional<FoundTool>& tool) {
  if (!tool) return "None";
  std::string out = "Some(\"";
  for (char c : tool->path) {
    // The path C:\bin\pelk comes out as Some("C:\\bin\\pelk").
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

std::string start_line_text(const Edition& edition, uint16_t port, const Tools& tools) {
  return fmt::format("{} {} ({}) on port {}; pelk: {}; ffmpeg: {}", edition.name, program_version, edition.id, port,
                     tool_debug_text(tools.pelk), tool_debug_text(tools.ffmpeg));
}

core::Result<std::unique_ptr<StudioServer>> serve_start(uint16_t port, const std::optional<std::string>& folder) {
  (void)config_dir();
  Folders folders = load_folders_file();
  std::optional<std::string> workspace = folders.last;
  // A folder that cannot be added does not stop the start: the reason is logged, and the list and
  // its last workspace stay as they were loaded.
  if (folder) {
    std::string added;
    auto changed = change_folders_file(folders, [&](Folders& list) -> core::Result<void> {
      auto canonical = add_folder(list, *folder);
      if (!canonical) return core::err(canonical.error());
      added = std::move(*canonical);
      return {};
    });
    if (changed) {
      folders = std::move(*changed);
      workspace = added;
    } else {
      log_line("folder not added: " + changed.error());
    }
  }

  std::string token = make_access_token();

  auto socket = ListeningSocket::bind_loopback(port);
  // Port 0 lets the system pick a free port. If this bind fails too, its error is the one
  // returned, not that of the first attempt.
  if (!socket) socket = ListeningSocket::bind_loopback(0);
  if (!socket) return core::err(socket.error());
  const uint16_t actual_port = socket->port();

  std::shared_ptr<const ReaderRegistry> registry = build_reader_registry(find_tools());
  const Edition& edition = builtin_edition();
  log_line(start_line_text(edition, actual_port, registry->tools));

  // The token is copied here because the instance file and the address still need it, while the
  // folder list is moved since this is its last use.
  auto state = std::make_shared<ServerState>(token, registry, std::move(folders));
  auto http = HttpServer::start(std::move(*socket), make_request_handler(state));
  if (!http) return core::err(http.error());
  std::shared_ptr<HttpServer> server = std::move(*http);

  // Written once the port accepts connections, so a second launch finds it.
  write_instance_file(actual_port, token, static_cast<uint32_t>(platform::process_id()));

  return std::make_unique<StudioServer>(studio_url(actual_port, token, workspace), std::move(state),
                                        std::move(server));
}

}  // namespace orv::studio
