#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace calyra::utf8 {

// The one UTF-8 decoder of the system. Well-formed means: the shortest
// form of a code point up to U+10FFFF that is no surrogate.

// Decodes the code point that starts at `position` and moves `position`
// past it; nothing (and `position` unchanged) when no well-formed sequence
// starts there.
std::optional<char32_t> decode(std::string_view text, std::size_t& position);

// The same, throwing ValueError that names the byte offset instead.
char32_t next_code_point(std::string_view text, std::size_t& position);

// Appends the UTF-8 form of `code_point`.
void append(std::string& out, char32_t code_point);

// Offset of the first byte that starts no well-formed sequence, or npos.
std::size_t find_invalid(std::string_view text);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid(std::string_view text);

// Whether `byte` continues a sequence rather than starting a character.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The number of characters of `text`: the bytes that start one.
std::size_t character_count(std::string_view text);

}  // namespace calyra::utf8
