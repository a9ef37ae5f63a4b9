#pragma once

#include <string>
#include <string_view>

namespace calyra::xml {

// The text with every control character written as an escape, so that
// quoting a document's text never breaks a message line: line feed,
// carriage return and tab as \n, \r and \t, the others as \u followed by
// four hex digits (\u0001), C1 controls and the Unicode line and paragraph
// separators included. Everything else, backslashes included, stays.
std::string one_line(std::string_view text);

}  // namespace calyra::xml
