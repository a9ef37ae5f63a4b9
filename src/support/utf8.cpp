#include "support/utf8.h"

#include "support/errors.h"

namespace calyra::utf8 {

namespace {

[[noreturn]] void fail(std::size_t offset) {
    throw ValueError("Invalid UTF-8 text at byte " + std::to_string(offset) + ".");
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes without throwing; returns false on a bad sequence.
bool decode(std::string_view text, std::size_t& position, char32_t& code_point) {
    auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        code_point = lead;
        ++position;
        return true;
    }
    std::size_t length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code_point = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - position < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[position + i]);
        if (!is_continuation(byte)) return false;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return false;
    position += length;
    return true;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& position) {
    char32_t code_point = 0;
    if (!decode(text, position, code_point)) fail(position);
    return code_point;
}

void append(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid(std::string_view text) {
    std::size_t position = 0;
    char32_t code_point = 0;
    while (position < text.size())
        if (!decode(text, position, code_point)) return false;
    return true;
}

}  // namespace calyra::utf8
