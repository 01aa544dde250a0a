#pragma once
// How deep a Turtle text nests blank nodes and collections, found before the
// library reads it: the library descends recursively, so a hostile text could
// otherwise exhaust the stack.
#include <cstddef>
#include <string_view>

namespace orv::geocode {

inline constexpr int kMaxTurtleNesting = 256;

// The offset of the first '[' or '(' that opens a level deeper than
// `max_nesting`; npos when there is none. Brackets inside IRIs, strings and
// comments do not count, nor those escaped in a local name (`ex:a\(`); where
// the reading is in doubt, a bracket counts.
size_t turtle_too_deep_at(std::string_view text, int max_nesting = kMaxTurtleNesting);

}  // namespace orv::geocode
