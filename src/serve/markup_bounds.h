#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace calyra::serve {

// The most attributes (namespace declarations included) one element of a
// certificate may carry. Real certificates have a handful; libxml2's check
// for repeated attributes grows faster than linearly with their number, so
// thousands on one element cost minutes of processor time.
inline constexpr std::size_t MAX_ATTRIBUTES_PER_ELEMENT = 256;

// Why `text` is beyond the bounds of what the service reads, or nothing.
// One pass over the text, before any parser sees it: comments, CDATA
// sections, processing instructions and declarations are skipped, quoted
// attribute values may hold any character.
std::optional<std::string> markup_beyond_bounds(std::string_view text);

}  // namespace calyra::serve
