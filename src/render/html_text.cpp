/*
 * Turns UTF-8 text into markup-safe text byte by byte, and trims white space by narrowing a view
 * without copying.
 */
#include "render/html_text.h"

namespace calyra::render {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\'': out += "&#39;"; continue;
            case '\t': case '\n': case '\r': out += static_cast<char>(c); continue;
            default: break;
        }
        // Bytes from 0x80 up pass through one at a time, so multi-byte characters come out whole;
        // only a C2 lead needs a look at the next byte.
        if (c < 0x20 || c == 0x7F) {
            out += REPLACEMENT;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0085 arrives as C2 85 and leaves as one U+FFFD; without the extra step 85 would
            // follow as a stray byte. C2 A0, the no-break space, is kept.
            out += REPLACEMENT;  // U+0080 to U+009F
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

// The result points into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace calyra::render
