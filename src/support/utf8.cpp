/*
 * Decodes, encodes and checks UTF-8. decode is the one strict reader: next_code_point turns its
 * refusal into a ValueError, and find_invalid runs it over the text, skipping blocks of ASCII.
 * Both rely on decode leaving the position at the offending character when it fails.
 */
#include "support/utf8.h"

#include <cstdint>
#include <cstring>

#include "calyra/errors.h"

namespace calyra::utf8 {

namespace {

[[noreturn]] void fail(std::size_t offset) {
    throw ValueError("Invalid UTF-8 text at byte " + std::to_string(offset) + ".");
}

}  // namespace

// The end of the text also gives nullopt, so a caller that must tell it from bad bytes compares
// the position first.
std::optional<char32_t> decode(std::string_view text, std::size_t& position) {
    if (position >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length;
    char32_t minimum, code_point;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code_point = lead & 0x07;
    } else {
        // A continuation byte cannot lead, nor can 0xF8 and above.
        return std::nullopt;
    }
    if (text.size() - position < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        char byte = text[position + i];
        if (!is_continuation(byte)) return std::nullopt;
        // Each further byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9.
        code_point = (code_point << 6) | (static_cast<unsigned char>(byte) & 0x3F);
    }
    // Refuses overlong forms (C0 80 yields 0, below the minimum 0x80), values past the Unicode
    // range and UTF-16 surrogates.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    position += length;
    return code_point;
}

// Throws at the end of the text too, so callers check the position before asking for more.
char32_t next_code_point(std::string_view text, std::size_t& position) {
    auto code_point = decode(text, position);
    if (!code_point) fail(position);
    return *code_point;
}

// The reverse of decode: 0x20AC falls in the three-byte range and becomes E2 82 AC.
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

std::size_t find_invalid(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        // Plain ASCII, the bulk of a certificate, eight bytes at a time.
        std::uint64_t eight;
        if (position + sizeof eight <= text.size()) {
            // memcpy because the position need not be aligned for a 64-bit read.
            std::memcpy(&eight, text.data() + position, sizeof eight);
            // The mask tests the top bit of all eight bytes, whatever the byte order. If one is
            // set, a single character is decoded and the block test is tried again from there.
            if ((eight & 0x8080808080808080u) == 0) {
                position += sizeof eight;
                continue;
            }
        }
        if (!decode(text, position)) return position;
    }
    return std::string_view::npos;
}

bool is_valid(std::string_view text) { return find_invalid(text) == std::string_view::npos; }

// Counts the bytes that begin a character, so "é", two bytes, counts once. The text is not
// validated.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += !is_continuation(byte);
    return count;
}

}  // namespace calyra::utf8
