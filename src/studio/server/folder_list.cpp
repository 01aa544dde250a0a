/*
 * Keeps the list of opened folders and its default, as plain functions on a Folders value and as
 * SharedFolders, which puts them behind one mutex. An added path is taken from the request body
 * and cleaned, then added, saved and answered under the lock. Entries are compared as exact text,
 * which is why add_folder stores the canonical form.
 */
#include "studio/server/folder_list.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::studio {

core::Result<std::string> add_folder(Folders& folders, const std::string& path) {
  auto canonical = canonicalize_path(path);
  if (!canonical) return canonical;
  if (!platform::is_folder(*canonical)) return core::err(*canonical + " is not a folder");
  // Adding a folder that is already listed keeps its position and only makes it the last one.
  if (std::find(folders.folders.begin(), folders.folders.end(), *canonical) == folders.folders.end())
    folders.folders.push_back(*canonical);
  folders.last = *canonical;
  return canonical;
}

void remove_folder(Folders& folders, std::string_view path) {
  std::erase_if(folders.folders, [&](const std::string& f) { return f == path; });
  // With "/a", "/b", "/c" and last "/b", removing "/b" makes "/c" last, while removing "/a" leaves
  // last alone.
  if (folders.last && *folders.last == path) {
    if (folders.folders.empty())
      folders.last.reset();
    else
      folders.last = folders.folders.back();
  }
}

core::Json folders_to_json(const Folders& folders) {
  core::Json out = core::Json::object();
  out["folders"] = core::Json::array();
  for (const auto& f : folders.folders) out["folders"].push_back(f);
  out["last"] = folders.last ? core::Json(*folders.last) : core::Json(nullptr);
  return out;
}

std::string strip_file_url_prefix(std::string_view text) {
  // file:///tmp/ws names /tmp/ws: only "file://" goes, the path's '/' stays.
  while (text.starts_with("file:///")) text.remove_prefix(7);
  return std::string(text);
}

std::string clean_pasted_path(std::string_view text) {
  return strip_file_url_prefix(trim_quotes(core::trim_white_space(text)));
}

Folders SharedFolders::snapshot() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

bool SharedFolders::contains(std::string_view folder) const {
  std::lock_guard lock(mutex_);
  return std::find(folders_.folders.begin(), folders_.folders.end(), folder) != folders_.folders.end();
}

core::Json SharedFolders::to_json() const {
  std::lock_guard lock(mutex_);
  return folders_to_json(folders_);
}

core::Result<core::Json> SharedFolders::add_from_body(const core::Json& body) {
  if (!body.is_object()) return core::err("no path given");
  auto member = body.find("path");
  if (member == body.end() || !member->is_string()) return core::err("no path given");
  std::string cleaned = clean_pasted_path(member->get_ref<const std::string&>());

  // The lock spans both change and save, so two requests cannot write their lists in the wrong
  // order.
  std::lock_guard lock(mutex_);
  auto added = add_folder(folders_, cleaned);
  // add_folder fails before it touches the list, so there is nothing to undo or save.
  if (!added) return core::err(added.error());
  save_folders_file(folders_);
  core::Json answer = core::Json::object();
  answer["added"] = *added;
  answer["folders"] = folders_to_json(folders_);
  return answer;
}

// The disk is not asked about the path, so a folder that was deleted since can still be taken off
// the list.
core::Json SharedFolders::remove_from_body(const core::Json& body) {
  std::string path;
  if (body.is_object()) {
    auto member = body.find("path");
    if (member != body.end() && member->is_string()) path = member->get<std::string>();
  }
  std::lock_guard lock(mutex_);
  remove_folder(folders_, path);
  save_folders_file(folders_);
  return folders_to_json(folders_);
}

}  // namespace orv::studio
