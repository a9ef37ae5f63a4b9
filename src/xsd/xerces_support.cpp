/*
 * Converts text between the UTF-8 used by the callers and the UTF-16 units of Xerces. One
 * direction measures a null-terminated text and hands it to the length-taking overload; the other
 * decodes by hand, and a bad byte costs one replacement character, not the whole text.
 */
#include "xsd/xerces_support.h"

#include "xml/xmlch_text.h"

namespace calyra::xsd::detail {

std::string utf8(const XMLCh* text) {
    if (!text) return {};
    std::size_t length = 0;
    while (text[length]) ++length;
    return utf8(text, length);
}

std::string utf8(const XMLCh* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    xml::append_utf8(out, text, length);
    return out;
}

XercesString xerces_text(std::string_view text) {
    XercesString out;
    // One UTF-16 unit per input byte is the upper bound: four bytes become two units.
    out.reserve(text.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = byte(i);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        bool complete = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; complete && k < length; ++k) complete = (byte(i + k) & 0xC0) == 0x80;
        if (!complete) {
            out += static_cast<XMLCh>(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here, giving the surrogates 0xD83D and 0xDE00.
            c -= 0x10000;
            out += static_cast<XMLCh>(0xD800 + (c >> 10));
            out += static_cast<XMLCh>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<XMLCh>(c);
        }
        i += length;
    }
    return out;
}

}  // namespace calyra::xsd::detail
