#pragma once
#include <string_view>

namespace orv::studio {

// The program's version: the same in both programs and for every edition.
inline constexpr std::string_view program_version = "0.1.0";

}  // namespace orv::studio
