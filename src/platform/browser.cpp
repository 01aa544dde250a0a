#include "platform/browser.hpp"

#include "platform/process.hpp"

namespace orv::platform {

void open_url_in_browser(const std::string& url) {
  // The result is dropped on purpose: no browser is no failure of ours.
  (void)start_detached("xdg-open", {url});
}

}  // namespace orv::platform
