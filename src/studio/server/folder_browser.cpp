/*
 * Answers a browse request with a JSON object of one shape, in two cases. Without a path it probes
 * a fixed set of starting places; with one it makes the path canonical, lists that folder's
 * subfolders and sorts them. The overload without a home looks HOME up and passes it on, so the
 * other one works from its arguments and the disk alone.
 */
#include "studio/server/folder_browser.hpp"

#include <algorithm>
#include <vector>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "studio/server/config_folder.hpp"
#include "studio/workspace/folder_view.hpp"

namespace orv::studio {

namespace {

core::Json place(const std::string& name, const std::string& path) {
  core::Json item = core::Json::object();
  item["name"] = name;
  item["path"] = path;
  return item;
}

core::Json places(const std::optional<std::string>& home) {
  core::Json dirs = core::Json::array();
  if (home) {
    if (platform::is_folder(*home)) dirs.push_back(place("Home", *home));
    for (const char* sub : {"Documents", "Desktop", "Downloads", "Videos", "Pictures", "Music"}) {
      std::string path = platform::join_path(*home, sub);
      if (platform::is_folder(path)) dirs.push_back(place(sub, path));
    }
  }
  // The one root stands where the drive roots would.
  if (platform::is_folder("/")) dirs.push_back(place("/", "/"));
  // The null path marks this answer as the list of places and not a real folder. Without a home it
  // holds at most "/".
  core::Json answer = core::Json::object();
  answer["dirs"] = std::move(dirs);
  answer["parent"] = nullptr;
  answer["path"] = nullptr;
  return answer;
}

}  // namespace

// Unlike the configuration folder's lookup, this has no fallback to the user database.
std::optional<std::string> browse_home_folder() {
  auto home = platform::env_var("HOME");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

core::Result<core::Json> browse_folders(const std::optional<std::string>& path) {
  return browse_folders(path, browse_home_folder());
}

core::Result<core::Json> browse_folders(const std::optional<std::string>& path,
                                        const std::optional<std::string>& home) {
  if (!path || path->empty()) return places(home);
  auto canonical = platform::canonical_path_text(*path);
  if (!canonical) return core::err(canonical.error());

  std::vector<core::Json> entries;
  // A folder that cannot be opened leaves `entries` empty and is no error.
  if (auto listing = FolderListing::open(*canonical)) {
    while (auto entry = next_subfolder_json(*listing)) entries.push_back(std::move(*entry));
  }
  // The stable sort keeps entries that compare equal in the order they were listed.
  std::stable_sort(entries.begin(), entries.end(), compare_by_name_member);

  core::Json answer = core::Json::object();
  answer["dirs"] = core::Json::array();
  for (auto& e : entries) answer["dirs"].push_back(std::move(e));
  // The root has no folder above it, so null ends the way up; "/home/u" gives "/home".
  answer["parent"] = *canonical == "/" ? core::Json(nullptr) : core::Json(platform::parent_of(*canonical));
  answer["path"] = *canonical;
  return answer;
}

}  // namespace orv::studio
