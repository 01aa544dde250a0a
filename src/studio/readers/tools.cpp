/*
 * Locates the outside programs pelk and ffmpeg. For each, a usable environment variable wins;
 * otherwise the folders beside the program are searched, then the absolute entries of PATH, and
 * the first executable regular file is taken. The environment is passed in as a function, so the
 * same search works on the real one or on a substitute.
 */
#include "studio/readers/tools.hpp"

#include <array>

#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace orv::studio {

namespace {

constexpr std::array<std::string_view, 1> pelk_names = {"pelk"};
constexpr std::array<std::string_view, 1> ffmpeg_names = {"ffmpeg"};

}  // namespace

bool is_executable_file(const std::string& path) {
  auto info = platform::stat_path(path);
  return info && info->type == platform::EntryType::regular && info->executable;
}

std::vector<std::string> split_search_path(std::string_view path) {
  std::vector<std::string> entries;
  size_t start = 0;
  // The comparison includes the end so that the entry after the last colon is handled. "/a::b:/c"
  // gives "/a" and "/c": empty and relative entries are dropped, as they would depend on the
  // current folder.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view entry = path.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') entries.emplace_back(entry);
    start = end + 1;
  }
  return entries;
}

std::optional<FoundTool> find_tool(const std::vector<std::string>& tool_folders,
                                   std::span<const std::string_view> names, const char* variable,
                                   const EnvLookup& env) {
  // A variable that is unusable (not UTF-8, empty, not an executable file) is
  // ignored as if it were unset.
  if (auto named = env(variable)) {
    if (!named->empty() && core::is_valid_utf8(*named) && is_executable_file(*named)) {
      // The flag tells a path named by the variable (true) from one found by searching (false).
      return FoundTool{*named, true};
    }
  }
  std::vector<std::string> folders = tool_folders;
  if (auto path = env("PATH")) {
    for (auto& entry : split_search_path(*path)) folders.push_back(std::move(entry));
  }
  // Folders form the outer loop, so an earlier folder wins over an earlier name.
  for (const auto& folder : folders) {
    for (std::string_view name : names) {
      std::string candidate = platform::join_path(folder, name);
      if (is_executable_file(candidate)) return FoundTool{std::move(candidate), false};
    }
  }
  return std::nullopt;
}

Tools find_tools(const EnvLookup& env, std::string_view program_folder) {
  Tools tools;
  // Only an absolute folder counts: a relative one would search the current folder.
  if (!program_folder.empty() && program_folder.front() == '/') {
    // The order matters: a program in the tools subfolder is preferred to one right beside the
    // executable.
    tools.tool_folders.push_back(platform::join_path(program_folder, "tools"));
    tools.tool_folders.emplace_back(program_folder);
  }
  tools.pelk = find_tool(tools.tool_folders, pelk_names, pelk_variable, env);
  tools.ffmpeg = find_tool(tools.tool_folders, ffmpeg_names, ffmpeg_variable, env);
  return tools;
}

Tools find_tools() {
  return find_tools([](const char* name) { return platform::env_var(name); },
                    platform::program_folder());
}

}  // namespace orv::studio
