#pragma once
// The entry of orvane-studio: hand the folder to the studio that already runs
// for this configuration folder and open another tab on it, or start the
// studio, open the browser on it and live as long as it runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::cli {

// Probing a recorded studio must not hang on a dead instance file.
inline constexpr int kPingConnectTimeoutMs = 400;
inline constexpr int kPingReceiveTimeoutMs = 800;
inline constexpr int kHandOverTimeoutMs = 2000;

// The first argument after the program's name that names an existing folder,
// links followed; later arguments are not looked at.
std::optional<std::string> find_folder_argument(const std::vector<std::string>& args);

// Whether what answers at 127.0.0.1:port replies to GET /api/ping, sent with the
// token, with a reply beginning "HTTP/1.1 200".
bool ping_studio(uint16_t port, std::string_view token);

// {"path": folder} as compact JSON.
std::string hand_over_body(std::string_view folder);
// Posts the folder to /api/folders/add; true on a reply beginning "HTTP/1.1 200".
bool hand_over_folder(uint16_t port, std::string_view token, std::string_view folder);

// The whole launch; always 0. It writes nothing to the standard streams.
int studio_main(const std::vector<std::string>& args);

}  // namespace orv::cli
