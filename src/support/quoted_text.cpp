/*
 * Copies text byte by byte and replaces control characters with escapes. Multi-byte controls are
 * looked for first, because their bytes would otherwise pass as ordinary ones. Other bytes, even
 * invalid UTF-8, are copied unchanged, so no input makes it fail on its encoding.
 */
#include "support/quoted_text.h"

namespace calyra {

namespace {

void append_hex4(std::string& out, unsigned code_point) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code_point >> shift) & 0xF];
}

// Length of the UTF-8 sequence at `i` that encodes a C1 control (C2 80..9F)
// or U+2028/U+2029 (E2 80 A8/A9), with that code point; 0 when there is none.
std::size_t multi_byte_control(std::string_view text, std::size_t i, unsigned& code_point) {
    // Reads past the end yield 0, which matches no continuation byte, so a sequence cut off at the
    // end of the text is not taken for a control.
    auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
        // After a C2 lead byte the second byte equals the code point: C2 85 is U+0085.
        code_point = byte(i + 1);
        return 2;
    }
    if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
        // The last byte's offset from 0x80 gives the low bits: A8 gives 0x2000 + 0x28, U+2028.
        code_point = 0x2000 + (byte(i + 2) - 0x80);
        return 3;
    }
    return 0;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        unsigned code_point = 0;
        if (std::size_t length = multi_byte_control(text, i, code_point)) {
            append_hex4(out, code_point);
            i += length;
            continue;
        }
        if (byte == '\n')
            out += "\\n";
        else if (byte == '\r')
            out += "\\r";
        else if (byte == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            append_hex4(out, byte);
        else
            out += text[i];
        ++i;
    }
    return out;
}

}  // namespace calyra
