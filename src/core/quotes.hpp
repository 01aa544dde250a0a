#pragma once
// Quote trimming shared by the pasted-path cleaner and the reference CSV tables.
#include <string>
#include <string_view>

namespace orv::core {

// Every '"' at either end removed; quotes inside stay.
std::string trim_quotes(std::string_view text);

}  // namespace orv::core
