/*
 * Strips double quotes from both ends by narrowing a view, then copies what is left; text of
 * quotes alone gives an empty string.
 */
#include "core/quotes.hpp"

namespace orv::core {

std::string trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace orv::core
