#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace calyra {

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int max_json_depth = 1000;

// Parses JSON text into a keyed tree that keeps the members' order.
// Accepts what write_json produces, including NaN, Infinity and -Infinity,
// and skips a UTF-8 byte-order mark at the start. Integers stay integers:
// signed, unsigned above the signed range, and beyond 64 bits as their
// digits (json_big_integer.h). Every other number is its text rounded
// correctly to the nearest double. Throws ValueError naming line and column
// on text that is not JSON or not UTF-8, that is nested deeper than
// max_json_depth, or whose object holds a key twice (naming the key path).
//
// With `keep_number_spelling`, every number but NaN and the infinities is
// kept with its spelling instead (json_number_text.h).
nlohmann::ordered_json read_json(std::string_view text, bool keep_number_spelling = false);

}  // namespace calyra
