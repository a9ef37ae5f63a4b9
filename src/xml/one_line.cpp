/*
 * Rewrites control characters and Unicode line separators as visible escapes in one pass over the
 * UTF-8 bytes, copying the other bytes unchanged.
 */
#include "xml/one_line.h"

namespace calyra::xml {
namespace {

void append_escape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Gives 0 past the end, so a sequence cut short matches no case below and is copied as it
        // stands.
        auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
        if (text[i] == '\n') {
            out += "\\n";
        } else if (text[i] == '\r') {
            out += "\\r";
        } else if (text[i] == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_escape(out, byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {  // C1 controls
            // After 0xC2 the second byte equals the code point: C2 85 is U+0085.
            append_escape(out, next(1));
            ++i;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {  // line, paragraph separators
            // 0xA8 & 0x3F is 0x28, which gives 0x2028; 0xA9 gives 0x2029.
            append_escape(out, 0x2000 + (next(2) & 0x3F));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace calyra::xml
