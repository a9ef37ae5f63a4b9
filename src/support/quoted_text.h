#pragma once

#include <string>
#include <string_view>

namespace calyra {

// The text with every control character written out, so that a value quoted
// in a message keeps the message on one line: "\n", "\r" and "\t" for line
// feed, carriage return and tab, "\u" and four hex digits for the other C0
// and C1 controls, DEL and the Unicode line and paragraph separators. All
// other characters, the backslash included, stay as they are.
std::string escape_control_characters(std::string_view text);

}  // namespace calyra
