#pragma once

// Conversion of Xerces' UTF-16 strings to UTF-8 std::string. Only for
// the .cpp files of src/xml and src/xsd, which may see Xerces types.

#include <xercesc/util/XercesDefs.hpp>

#include <string>

#include "support/utf8.h"

namespace calyra::xml {

// Appends the UTF-8 form of `length` UTF-16 units; an unpaired surrogate
// becomes U+FFFD.
inline void append_utf8(std::string& out, const XMLCh* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t unit = text[i];
        if (unit < 0x80) {
            out += static_cast<char>(unit);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        utf8::append(out, unit);
    }
}

inline std::string to_utf8(const XMLCh* text) {
    std::string out;
    if (text) append_utf8(out, text, std::char_traits<XMLCh>::length(text));
    return out;
}

}  // namespace calyra::xml
