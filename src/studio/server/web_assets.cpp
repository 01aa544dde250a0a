#include "studio/server/web_assets.hpp"

#include <vector>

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
  static const std::vector<WebAsset> table = {ORV_WEB_ASSET_ENTRIES};
  return table;
}

}  // namespace

std::span<const WebAsset> web_assets() { return asset_table(); }

const WebAsset* find_web_asset(std::string_view name) {
  for (const auto& asset : asset_table())
    if (asset.name == name) return &asset;
  return nullptr;
}

std::string_view fallback_page() { return kFallbackPage; }

std::string_view media_type_for_asset(std::string_view name) {
  size_t dot = name.rfind('.');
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
