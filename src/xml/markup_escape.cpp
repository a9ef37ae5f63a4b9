/*
 * Copies byte by byte, leaving UTF-8 sequences intact; ampersands are escaped even in text that
 * already holds references, so "&lt;" becomes "&amp;lt;".
 */
#include "xml/markup_escape.h"

namespace calyra::xml {

void append_markup_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
}

}  // namespace calyra::xml
