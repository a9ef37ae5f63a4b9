/*
 * Turns a tree into text by one recursive walk that appends to a single string, so nothing is
 * returned or joined on the way. The walk branches on each value's kind; keys and string values
 * share one escaping routine, and the depth passed down serves only the indentation. Long integers
 * and numbers with a kept spelling arrive as binary values and leave as bare text, which lets the
 * reader take them for numbers again.
 */
#include "support/json_writer.h"

#include <cmath>

#include "support/json_big_integer.h"
#include "support/json_number_text.h"
#include "support/number_text.h"
#include "support/utf8.h"

namespace calyra {

namespace {

constexpr int indent_width = 3;

void append_hex4(std::string& out, unsigned unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
}

// Bytes from 0x80 up fail this test whether `char` is signed (they are negative) or unsigned (they
// exceed 0x7E), so multi-byte sequences always reach the decoder in write_string.
bool is_plain(char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

void write_string(std::string& out, const std::string& text) {
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        // Runs of printable ASCII go out in one piece.
        std::size_t run = position;
        while (run < text.size() && is_plain(text[run])) ++run;
        out.append(text, position, run - position);
        position = run;
        if (position == text.size()) break;
        // Decodes one whole character and moves `position` behind it, which is what carries the
        // outer loop forward. Invalid UTF-8 surfaces here as the ValueError that write_json
        // promises.
        char32_t c = utf8::next_code_point(text, position);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += static_cast<char>(c);
                } else if (c < 0x10000) {
                    append_hex4(out, c);
                } else {
                    // A surrogate pair splits the 20 bits above 0x10000 into two halves. For
                    // U+1F600 the offset is 0xF600: its upper bits 0x3D give d83d and its lower
                    // ten bits 0x200 give de00.
                    char32_t offset = c - 0x10000;
                    append_hex4(out, 0xD800 + (offset >> 10));
                    append_hex4(out, 0xDC00 + (offset & 0x3FF));
                }
        }
    }
    out += '"';
}

// The special values are handled before shortest_number_text, whose "nan" and "inf" the JSON
// reader would not accept. A whole value such as 3.0 keeps its ".0", without which it would be
// read back as an integer.
void write_double(std::string& out, double value) {
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "Infinity" : "-Infinity";
    else
        out += shortest_number_text(value);
}

void new_line(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth * indent_width), ' ');
}

void write_value(std::string& out, const nlohmann::ordered_json& value, int depth) {
    using value_t = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case value_t::object: {
            if (value.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                new_line(out, depth + 1);
                write_string(out, key);
                out += ": ";
                write_value(out, member, depth + 1);
            }
            // The closing bracket lines up with the line that opened the container, one level less
            // than its members.
            new_line(out, depth);
            out += '}';
            break;
        }
        case value_t::array: {
            if (value.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                new_line(out, depth + 1);
                write_value(out, element, depth + 1);
            }
            new_line(out, depth);
            out += ']';
            break;
        }
        case value_t::string: write_string(out, value.get_ref<const std::string&>()); break;
        case value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        // Kept apart from the signed case because values above the signed 64-bit range would turn
        // negative there.
        case value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case value_t::number_float: write_double(out, value.get<double>()); break;
        // The two helpers test different subtypes, so at most one answers. Their text goes out
        // without quotes or checks and must already be a valid number. Any other binary value has
        // no JSON form and becomes null.
        case value_t::binary:
            if (auto digits = json_big_integer_digits(value)) {
                out += *digits;
                break;
            }
            if (auto text = json_number_text_of(value)) {
                out += *text;
                break;
            }
            out += "null";
            break;
        case value_t::null:
        case value_t::discarded: out += "null"; break;
    }
}

}  // namespace

std::string write_json(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

}  // namespace calyra
