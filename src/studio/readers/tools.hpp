#pragma once
// The outside programs the video imprints need: `pelk`, which the pelk reader
// starts, and `ffmpeg`, which pelk needs and which is only put on its PATH.
// Found once at start; a tool installed later is seen at the next start.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::studio {

struct FoundTool {
  std::string path;            // as found: not made absolute, not canonical
  bool from_variable = false;  // named by its environment variable

  bool operator==(const FoundTool&) const = default;
};

struct Tools {
  // Searched before PATH: the program's folder joined with "tools", then the
  // program's folder. Empty when the program's own path cannot be read.
  std::vector<std::string> tool_folders;
  std::optional<FoundTool> pelk;
  std::optional<FoundTool> ffmpeg;
};

inline constexpr const char* pelk_variable = "ORV_STUDIO_PELK";
inline constexpr const char* ffmpeg_variable = "ORV_STUDIO_FFMPEG";

// Looks a variable up; the process environment in find_tools().
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's environment and program folder.
Tools find_tools();
// The same search against a given environment and program folder (empty: unknown).
Tools find_tools(const EnvLookup& env, std::string_view program_folder);

// The variable, when it names an executable file, wins; then each folder of
// `tool_folders` and each absolute PATH entry in order, every name tried in one
// folder before the next folder.
std::optional<FoundTool> find_tool(const std::vector<std::string>& tool_folders,
                                   std::span<const std::string_view> names, const char* variable,
                                   const EnvLookup& env);

// PATH split on ':', keeping only absolute entries (a relative or empty one
// would run a program from the current folder).
std::vector<std::string> split_search_path(std::string_view path);

// An executable regular file, links followed.
bool is_executable_file(const std::string& path);

}  // namespace orv::studio
