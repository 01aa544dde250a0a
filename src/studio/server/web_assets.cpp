/*
 * Finds the web interface's files by relative name and gives their content types. A normal build
 * searches a table compiled into the program. A build with ORV_WEB_DEV_DIR defined answers
 * look-ups from that folder on disk, putting the style sheet together from its parts, and keeps
 * each text it has handed out. Both ways return a pointer to a WebAsset whose views stay valid
 * after the call, and null when there is no such name; fallback_page is a separate call that no
 * look-up makes by itself.
 */
#include "studio/server/web_assets.hpp"

#include <vector>

#ifdef ORV_WEB_DEV_DIR
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#endif

#include "embedded/web_asset_table.inc"

namespace orv::studio {

namespace {

constexpr std::string_view kFallbackPage =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Orvane Studio</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>The interface is not built into this binary</h1>\n"
    "<p>Build the web interface in its folder, then build the program again. "
    "Meanwhile the API answers under <code>/api/</code>.</p>\n"
    "</body>\n"
    "</html>\n";

const std::vector<WebAsset>& asset_table() {
  // Built on the first call and never changed afterwards, so pointers to its entries stay good and
  // concurrent readers need no lock.
  static const std::vector<WebAsset> table = {ORV_WEB_ASSET_ENTRIES};
  return table;
}

#ifdef ORV_WEB_DEV_DIR
// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the line
// endings as they are on disk.
std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read afresh at every request; the texts of earlier requests stay alive
// because answers still being sent point into them.
const WebAsset* find_dev_asset(std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path root = ORV_WEB_DEV_DIR;
  std::string bytes;
  constexpr std::string_view kModules = "assets/";
  if (name == "assets/index.css") {
    std::vector<fs::path> parts;
    std::error_code ec;
    // With the error code, a missing styles folder gives an empty iteration instead of an
    // exception, and the look-up then ends as not found.
    for (const auto& entry : fs::directory_iterator(root / "styles", ec))
      if (entry.path().extension() == ".css") parts.push_back(entry.path());
    if (parts.empty()) return nullptr;
    // Directory order is unspecified, and in CSS a later rule wins over an earlier one of equal
    // weight, so the parts are joined in path order to keep the result stable.
    std::sort(parts.begin(), parts.end());
    for (const auto& part : parts) bytes += "\n/* ---- " + part.filename().string() + " */\n" + read_whole(part);
  } else if (name.starts_with(kModules) && name.ends_with(".js")) {
    // A script module below web/src; a name that could leave that folder is none.
    const std::string_view rest = name.substr(kModules.size());
    if (rest.find("..") != std::string_view::npos || rest.find('\\') != std::string_view::npos ||
        rest.starts_with('/'))
      return nullptr;
    // The name assets/views/list.js reads src/views/list.js below the root.
    const fs::path file = root / "src" / fs::path(std::string(rest));
    if (!fs::is_regular_file(file)) return nullptr;
    bytes = read_whole(file);
  } else if (name == "index.html") {
    if (!fs::is_regular_file(root / name)) return nullptr;
    bytes = read_whole(root / name);
  } else {
    return nullptr;
  }
  // Guards the three deques below and is taken only after the disk reads are done. They are deques
  // because push_back leaves existing elements where they are; a growing vector would move the
  // strings and break the views that point at them.
  static std::mutex lock;
  static std::deque<std::string> texts;
  static std::deque<std::string> names;
  static std::deque<WebAsset> assets;
  std::lock_guard guard(lock);
  texts.push_back(std::move(bytes));
  // The name is copied because the caller's view may end before the stored asset does. Text and
  // name go in before the asset, whose views refer to these stored copies.
  names.emplace_back(name);
  assets.push_back(WebAsset{names.back(), texts.back()});
  return &assets.back();
}
#endif

}  // namespace

std::span<const WebAsset> web_assets() { return asset_table(); }

const WebAsset* find_web_asset(std::string_view name) {
#ifdef ORV_WEB_DEV_DIR
  // Returns before the compiled-in table is searched, so a file missing on disk is not found even
  // if the table has it.
  return find_dev_asset(name);
#endif
  for (const auto& asset : asset_table())
    if (asset.name == name) return &asset;
  return nullptr;
}

std::string_view fallback_page() { return kFallbackPage; }

std::string_view media_type_for_asset(std::string_view name) {
  size_t dot = name.rfind('.');
  // app.min.js gives js. A name without a dot gives an empty extension and so the general binary
  // type, as does PNG in capitals, since the comparisons are exact.
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

}  // namespace orv::studio
