#pragma once
// Small text helpers of the reference readers: Unicode White_Space trimming at one
// end and splitting at runs of it.
#include <string_view>
#include <vector>

namespace orv::geocode {

std::string_view trim_leading_white_space(std::string_view text);
// The pieces between runs of white space; none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace orv::geocode
