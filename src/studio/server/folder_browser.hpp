#pragma once
// The folder browser behind the browse route: the starting places, or the
// subfolders of one folder. It only reads.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace orv::studio {

// The home folder for browsing: HOME when set and not empty.
std::optional<std::string> browse_home_folder();

// With a path that is not empty: {"dirs": the subfolders sorted by name,
// "parent": the canonical path without its last component (null for "/"),
// "path": the canonical path}; a folder that cannot be listed has no dirs. The
// error (status 400) is that of platform::canonical_path_text. Without a path, or with an
// empty one: the places, {"dirs": [...], "parent": null, "path": null}: "Home"
// and its Documents, Desktop, Downloads, Videos, Pictures and Music, then "/",
// each only when it is a folder (links followed).
core::Result<core::Json> browse_folders(const std::optional<std::string>& path);
core::Result<core::Json> browse_folders(const std::optional<std::string>& path,
                                        const std::optional<std::string>& home);

}  // namespace orv::studio
