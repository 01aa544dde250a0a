#include "studio/workspace/workspace_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files.hpp"
#include "studio/structure/file_entry.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kOutside = platform::kOutsideWorkspace;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What would make the path leave the workspace before the file system is asked:
// an absolute path, a leading '\' (a root or a share), a drive form (C:\x, C:x),
// or a parent component. Only '/' separates names here; a '\' further on is an
// ordinary character of a name.
bool leaves_by_its_text(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return true;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(pos, slash - pos) == "..") return true;
    pos = slash + 1;
  }
  return false;
}

core::Result<ConfinedPath> confine(const std::string& workspace, const std::string& path) {
  if (leaves_by_its_text(path)) return core::err(std::string(kOutside));
  // A NUL would cut the path short where the system reads it.
  if (path.find('\0') != std::string::npos) return core::err(path + ": " + platform::error_text(EINVAL));

  std::string joined = platform::join_path(workspace, path);
  auto full = platform::canonical_path(joined);
  if (!full) return core::err(path + ": " + platform::error_without_path(full.error(), joined));

  auto root = platform::canonical_path(workspace);
  if (!root) return core::err(platform::error_without_path(root.error(), workspace));

  // Also catches a link inside the workspace that leads out of it.
  if (!platform::lies_inside(*root, *full)) return core::err(std::string(kOutside));
  return ConfinedPath{std::move(*full), std::move(*root)};
}

bool is_skipped_folder(std::string_view name) {
  static constexpr std::array<std::string_view, 5> skipped = {"venv", ".venv", "target", "__pycache__",
                                                               "node_modules"};
  return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

}  // namespace

std::string link_refusal(const std::string& folder) { return folder + " is a link; it is not followed"; }

core::Result<std::string> confine_to_workspace(const std::string& workspace, const std::string& path) {
  auto confined = confine(workspace, path);
  if (!confined) return core::err(confined.error());
  return std::move(confined->full_path);
}

core::Result<ConfinedPath> confine_path(const std::string& workspace, const std::string& path) {
  return confine(workspace, path);
}

core::Result<platform::OpenFile> open_confined(const ConfinedPath& confined) {
  return platform::OpenFile::open_inside(confined.root, confined.full_path);
}

core::Result<WorkspaceFile> open_workspace_file(const std::string& workspace, const std::string& path) {
  auto confined = confine(workspace, path);
  if (!confined) return core::err(confined.error());
  // Relative to the canonical workspace: the full path is canonical too, so a
  // workspace given as "." or through a link still leads it.
  auto opened = open_confined(*confined);
  if (!opened) return core::err(opened.error());
  auto entry = file_entry_of(*opened, confined->root, confined->full_path);
  if (!entry) return core::err(entry.error());
  return WorkspaceFile{std::move(confined->full_path), std::move(*entry), std::move(confined->root)};
}

core::Result<void> check_workspace_folder(const std::string& workspace) {
  if (!platform::is_folder(workspace)) return core::err(workspace + " is not a folder");
  return {};
}

core::Result<std::vector<FileEntry>> scan_workspace_folder(const std::string& workspace) {
  if (auto folder = check_workspace_folder(workspace); !folder) return core::err(folder.error());
  // Entries are read through checked opens, so a folder swapped for a link
  // during the walk lists nothing of what lies outside.
  auto root = platform::canonical_path(workspace);
  if (!root) return core::err(workspace + " is not a folder");

  std::vector<FileEntry> files;
  std::vector<std::string> stack{workspace};
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    auto listed = platform::list_folder(folder);
    if (!listed) continue;
    auto& entries = *listed;
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
    for (const auto& e : entries) {
      if (!e.name.empty() && e.name.front() == '.') continue;
      switch (e.type) {
        case platform::EntryType::folder:
          if (!is_skipped_folder(e.name)) stack.push_back(platform::join_path(folder, e.name));
          break;
        case platform::EntryType::regular: {
          // At the limit the walk ends at once, with what it has, in walk order.
          if (files.size() >= kWorkspaceFileLimit) return files;
          const std::string file_path = platform::join_path(folder, e.name);
          auto opened = platform::OpenFile::open_inside(*root, file_path);
          if (!opened) break;
          auto entry = file_entry_of(*opened, workspace, file_path);
          if (entry) files.push_back(std::move(*entry));
          break;
        }
        default:  // links are not followed; FIFOs, sockets and devices are no files to read
          break;
      }
    }
  }
  std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return files;
}

core::Result<std::vector<FileEntry>> folder_files(std::string workspace) { return scan_workspace_folder(workspace); }

core::Json files_to_json(const std::vector<FileEntry>& files) {
  core::Json out = core::Json::array();
  for (const auto& f : files) out.push_back(file_entry_to_json(f));
  return out;
}

}  // namespace orv::studio
