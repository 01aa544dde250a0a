#pragma once
#include <optional>
#include <string>

namespace orv::platform {

std::optional<std::string> env_var(const char* name);
// The folder that holds the running program (from /proc/self/exe).
std::string program_folder();
int process_id();
// Raises the soft open-file limit to the hard limit.
void raise_open_file_limit();

}  // namespace orv::platform
