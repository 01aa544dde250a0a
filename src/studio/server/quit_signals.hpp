#pragma once
// How a studio ends: from the interface's Quit, or on SIGINT (Ctrl-C) or
// SIGTERM, each with its log line, the outside programs still running ended with
// their report folders, the instance file removed when it names this process,
// and exit status 0.
#include <string_view>

namespace orv::studio {

// The log line, the leftovers ended (platform::end_leftovers), the instance
// file removed when it is ours, a pause of `pause_ms` (so an answer on its way
// gets out), then the end with status 0.
[[noreturn]] void end_studio(std::string_view log_message, int pause_ms);

// From here on SIGINT and SIGTERM end the studio through end_studio ("quit on
// SIGINT", "quit on SIGTERM"). Call it before the studio starts any thread: the
// two signals are blocked in the calling thread, and so in every thread started
// after it, and one thread of its own waits for them.
void end_studio_on_signals();

}  // namespace orv::studio
