/*
 * Steps through the text one code point at a time; the results are views into the caller's text,
 * so they copy nothing and must not outlive it.
 */
#include "geocode/text_words.hpp"

#include "core/utf8.hpp"

namespace orv::geocode {

std::string_view trim_leading_white_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!core::is_white_space(core::next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    size_t next = pos;
    bool blank = core::is_white_space(core::next_code_point(text, next));
    if (blank && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos = next;
  }
  // A piece that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace orv::geocode
