#pragma once
// Hands a web address to the user's default browser.
#include <string>

namespace orv::platform {

// Starts `xdg-open` with the address as its one argument, found on PATH (never
// in the current folder), without a shell and without waiting for it. Any
// failure is dropped: the caller goes on as if the browser had opened.
void open_url_in_browser(const std::string& url);

}  // namespace orv::platform
