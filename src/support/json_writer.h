#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace calyra {

// The JSON text of a keyed tree as Calyra writes it to files: members in
// tree order, 3 spaces of indentation per level, ": " after keys, "{}" and
// "[]" for empty containers, pure ASCII (\u escapes with lower-case hex
// digits, surrogate pairs beyond U+FFFF), integers of any length with all
// their digits, shortest round-trip doubles, numbers kept with their
// spelling as spelled (json_number_text.h), NaN, Infinity and -Infinity,
// and no line break at the end.
// Throws ValueError when a string is not valid UTF-8.
std::string write_json(const nlohmann::ordered_json& value);

}  // namespace calyra
