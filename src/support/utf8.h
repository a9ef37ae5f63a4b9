#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calyra::utf8 {

// Reads the code point that starts at `position` in UTF-8 `text` and moves
// `position` past it. Throws ValueError on a malformed, overlong or
// surrogate sequence, naming the byte offset.
char32_t next_code_point(std::string_view text, std::size_t& position);

// Appends the UTF-8 form of `code_point`.
void append(std::string& out, char32_t code_point);

// Whether `text` is well-formed UTF-8 without encoded surrogates.
bool is_valid(std::string_view text);

}  // namespace calyra::utf8
