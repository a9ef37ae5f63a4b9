#pragma once

#include <string>
#include <string_view>

namespace calyra::render {

// Appends `text` to `out` so that it stays text wherever it lands in a page:
// element content, a quoted attribute value, SVG text. The five characters
// that can start or end markup (& < > " ') become character references; C0
// control characters other than tab, line feed and carriage return, DEL and
// the C1 controls, which no page may hold, become U+FFFD. `text` must be
// UTF-8 (the XML reader hands out nothing else).
void append_escaped(std::string& out, std::string_view text);

// The same, returned.
std::string escaped(std::string_view text);

// `text` trimmed of XML white space at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace calyra::render
