#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace calyra {

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int max_json_depth = 1000;

// Parses JSON text into a keyed tree that keeps the members' order.
// Accepts what write_json produces, including NaN, Infinity and -Infinity.
// Integers stay integers (signed, or unsigned above the signed range);
// integers beyond 64 bits and all other numbers become doubles read with
// full precision. A repeated key keeps its first place and its last value.
// Throws ValueError naming line and column on text that is not JSON, not
// UTF-8, or nested deeper than max_json_depth.
nlohmann::ordered_json read_json(std::string_view text);

}  // namespace calyra
