#pragma once
// The pseudo reader "user": the values a person supplied. It is not in the
// registry; the record assembly makes its run.
#include "studio/readers/reader.hpp"

namespace orv::studio {

inline constexpr std::string_view kUserReaderId = "user";

const ReaderInfo& user_reader_info();

}  // namespace orv::studio
