#pragma once
// Workspace files: a relative path turned into a file the system may open, and
// the list of a workspace's files.
#include <cstddef>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/files.hpp"
#include "studio/model/file_entry.hpp"

namespace orv::studio {

// A folder of the studio's own (`.studio`, `schemas`) that is a symbolic link is
// refused with this text: "{folder} is a link; it is not followed".
std::string link_refusal(const std::string& folder);

// The folder walk stops at this many files.
inline constexpr size_t kWorkspaceFileLimit = 20000;

// A file of a workspace as it is opened: its canonical absolute path (what it is
// opened by, what keys the digest cache, what readers get) and its entry.
struct WorkspaceFile {
  std::string full_path;
  FileEntry entry;
  std::string root;  // the canonical workspace
};

// The canonical absolute path of `path` (relative, '/' separated) inside the
// workspace. Refuses an absolute path, a root, a '..' component, a leading '\'
// or a drive form such as C:\x, and any path whose canonical form leaves the
// canonical workspace (a link inside it that leads out), with
// "the path must stay inside the workspace". The empty path names the
// workspace itself. A path that cannot be made canonical gives
// "{path as sent}: {system text}"; a workspace that cannot, the system text.
core::Result<std::string> confine_to_workspace(const std::string& workspace, const std::string& path);

// confine_to_workspace, with the canonical workspace beside the full path.
struct ConfinedPath {
  std::string full_path;
  std::string root;
};
core::Result<ConfinedPath> confine_path(const std::string& workspace, const std::string& path);

// Opens a confined path for reading. What was opened is checked again, so a
// folder swapped for a link after the check reads nothing from outside.
core::Result<platform::OpenFile> open_confined(const ConfinedPath& confined);

// confine_to_workspace, then the file's entry, whose relative path is taken
// against the canonical workspace (so a workspace given as "." or through a
// link still gives relative paths). The first error is passed on unchanged.
core::Result<WorkspaceFile> open_workspace_file(const std::string& workspace, const std::string& path);

// Nothing when `workspace` names a folder (links followed), else "{} is not a
// folder" with the text unchanged: the one check of a workspace that the scan,
// `prov` and `annotate` share.
core::Result<void> check_workspace_folder(const std::string& workspace);

// Every file of the workspace, sorted by path (byte order). Skips names that
// begin with '.', links, and the folders venv, .venv, target, __pycache__ and
// node_modules; unreadable folders and files are left out. At the file limit the
// walk stops and gives what it has, in walk order. Error: "{} is not a folder".
core::Result<std::vector<FileEntry>> scan_workspace_folder(const std::string& workspace);

// The file list route's step: scan_workspace_folder of its own copy of the text.
core::Result<std::vector<FileEntry>> folder_files(std::string workspace);

// A JSON array of file_entry_to_json of each entry, in list order.
core::Json files_to_json(const std::vector<FileEntry>& files);

}  // namespace orv::studio
