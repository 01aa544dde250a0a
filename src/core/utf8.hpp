#pragma once
// UTF-8 handling: one lossy decoder, one validator, one White_Space table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::core {

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

enum class Utf8Status { valid, incomplete_at_end, invalid };
struct Utf8Check {
  Utf8Status status = Utf8Status::valid;
  size_t error_offset = 0;  // byte offset of the first bad sequence
};
Utf8Check check_utf8(std::string_view bytes);

// Decodes one scalar at `pos`; advances pos. Gives U+FFFD for a bad sequence
// (advancing past its maximal ill-formed subsequence).
char32_t next_code_point(std::string_view bytes, size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// The text with its control characters written as visible escapes, for a
// terminal: C0 and DEL as \n, \t, \r or \xNN, C1 (U+0080 to U+009F) as
// \uNNNN, and each byte of an ill-formed sequence as \xNN. Everything else,
// U+FFFD written in the text included, is kept as it is.
std::string escape_controls(std::string_view text);

bool is_white_space(char32_t cp);  // the Unicode White_Space property
std::string_view trim_white_space(std::string_view text);
// White space trimmed at the start only.
std::string_view trim_leading_white_space(std::string_view text);
// The pieces between runs of white space; none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower-case mapping (ICU), input decoded lossily.
std::string to_lower_full(std::string_view text);

}  // namespace orv::core
