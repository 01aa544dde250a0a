/*
 * Decides whether a launch joins a studio that is already running or becomes one itself.
 * studio_main reads the instance file and pings the recorded port; on success it hands the folder
 * over by HTTP and opens a tab, otherwise it starts a server and waits on it. Both requests go
 * through exchange, which uses a fresh connection each time and reads until the server closes it,
 * hence the "Connection: close" header.
 */
#include "apps/launcher/launcher.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "platform/browser.hpp"
#include "platform/files.hpp"
#include "platform/socket_client.hpp"
#include "studio/server/config_folder.hpp"
#include "studio/server/quit_signals.hpp"
#include "studio/server/studio_startup.hpp"

namespace orv::cli {

namespace {

// Only the status line matters; anything longer is not read.
constexpr size_t kReplyCap = 64 * 1024;

// The prefix is 12 characters long. Another success code such as "HTTP/1.1 204" fails the test,
// and so does a reply that starts with "HTTP/1.0 200".
bool reply_is_ok(const std::string& reply) { return reply.size() >= 12 && reply.compare(0, 12, "HTTP/1.1 200") == 0; }

// Sends the request and reads the reply until the server closes; false when
// any step fails before a reply arrived.
bool exchange(platform::LoopbackConnection& connection, std::string_view request, int receive_timeout_ms) {
  if (!connection.send_all(request, receive_timeout_ms)) return false;
  auto reply = connection.receive_until_closed(kReplyCap, receive_timeout_ms);
  connection.close();
  return reply && reply_is_ok(*reply);
}

}  // namespace

std::optional<std::string> find_folder_argument(const std::vector<std::string>& args) {
  // args[0] is the program's own name, so the search starts at 1.
  for (size_t i = 1; i < args.size(); ++i)
    if (!args[i].empty() && platform::is_folder(args[i])) return args[i];
  return std::nullopt;
}

bool ping_studio(uint16_t port, std::string_view token) {
  auto connection = platform::LoopbackConnection::connect(port, kPingConnectTimeoutMs);
  if (!connection) return false;
  const std::string request = fmt::format(
      "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: {}\r\nConnection: close\r\n\r\n", token);
  return exchange(*connection, request, kPingReceiveTimeoutMs);
}

std::string hand_over_body(std::string_view folder) {
  core::Json body = core::Json::object();
  // Going through a JSON object escapes quotes and backslashes in the path, which pasting it into
  // a literal would not.
  body["path"] = std::string(folder);
  return core::write_json(body);
}

bool hand_over_folder(uint16_t port, std::string_view token, std::string_view folder) {
  const std::string body = hand_over_body(folder);
  auto connection = platform::LoopbackConnection::connect(port, kHandOverTimeoutMs);
  if (!connection) return false;
  // Content-Length must count bytes, which body.size() does: the body {"path":"/a"} gives 13.
  const std::string request = fmt::format(
      "POST /api/folders/add HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Studio-Token: {}\r\n"
      "Content-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      token, body.size(), body);
  return exchange(*connection, request, kHandOverTimeoutMs);
}

int studio_main(const std::vector<std::string>& args) {
  const std::optional<std::string> folder = find_folder_argument(args);

  // The file alone proves nothing, since it can outlast the studio that wrote it. If the ping
  // fails, the launch goes on to start a new studio.
  if (auto instance = studio::read_instance_file(); instance && ping_studio(instance->port, instance->token)) {
    // A studio runs: from here on no second one is started.
    std::optional<std::string> handed_over;
    if (folder) {
      // The other process has its own working directory, so a relative path could mean a different
      // folder there; the canonical form is sent instead.
      if (auto canonical = platform::canonical_path_text(*folder);
          canonical && hand_over_folder(instance->port, instance->token, *canonical))
        handed_over = *canonical;
    }
    studio::Folders folders = studio::load_folders_file();
    // With no folder given, or a hand-over that failed, the tab opens on the last folder on
    // record.
    std::optional<std::string> workspace = handed_over ? handed_over : folders.last;
    const std::string url = studio::studio_url(instance->port, instance->token, workspace);
    studio::log_line("already running; opened another tab");
    platform::open_url_in_browser(url);
    return 0;
  }

  // Before any thread of the studio starts, so that all of them leave the signals to one.
  studio::end_studio_on_signals();
  auto studio = studio::serve_start(studio::kDefaultStudioPort, folder);
  if (!studio) {
    studio::log_line("could not start: " + studio.error());
    return 0;
  }
  platform::open_url_in_browser((*studio)->url());
  (*studio)->wait();
  return 0;
}

}  // namespace orv::cli
