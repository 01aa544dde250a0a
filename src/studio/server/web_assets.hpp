#pragma once
// The web interface built into the program: the files of the web folder as
// they were when the program was built, looked up by their relative names.
#include <span>
#include <string_view>

namespace orv::studio {

struct WebAsset {
  std::string_view name;   // relative to the web folder, '/' separators
  std::string_view bytes;  // lives as long as the program
};

// In name order; empty for a build whose web folder was empty.
std::span<const WebAsset> web_assets();
// The entry of exactly this name (case counts), or none.
const WebAsset* find_web_asset(std::string_view name);

// Served as index.html when the build has no interface of its own.
std::string_view fallback_page();

// The Content-Type for a name, from the text after its last '.'.
std::string_view media_type_for_asset(std::string_view name);

}  // namespace orv::studio
