// The part of the spacing rule that looks into the document text: the
// schema-less tree trims texts, so white space at the ends of a list shows
// only there.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "calyra/practice_checks.h"

namespace calyra::practice {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The offset just past `end` after `from`, or the end of the text.
std::size_t past(std::string_view text, std::size_t from, std::string_view end) {
    std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// The offset just past the ">" that ends the markup starting at `from`:
// quoted values may hold ">", and a document type declaration holds its
// internal subset in brackets.
std::size_t past_markup(std::string_view text, std::size_t from) {
    char quote = 0;
    int brackets = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = std::max(brackets - 1, 0);
        } else if (c == '>' && brackets == 0) {
            return at + 1;
        }
    }
    return text.size();
}

bool is_name_end(char c) { return is_xml_space(c) || c == '/' || c == '>'; }

// The character a reference in `reference` ("#x20", "amp") stands for, as
// far as white space goes: a white-space character, or "x" for any other.
char referenced(std::string_view reference) {
    if (!reference.starts_with('#')) return 'x';
    const bool hexadecimal = reference.starts_with("#x");
    const std::string_view digits = reference.substr(hexadecimal ? 2 : 1);
    unsigned code = 0;
    for (char c : digits) {
        const int digit = c >= '0' && c <= '9'                   ? c - '0'
                          : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
        if (digit < 0 || code > 0x10FFFF) return 'x';
        code = code * (hexadecimal ? 16 : 10) + static_cast<unsigned>(digit);
    }
    return code == 0x20 || code == 0x9 || code == 0xA || code == 0xD ? static_cast<char>(code) : 'x';
}

// The character data of a list, from `at` (just past its start tag) to its
// end tag, as a reader sees it: across CDATA sections, comments and
// processing instructions, with references replaced (for what matters here:
// white space or not). Absent when an element starts inside the list.
std::optional<std::string> character_data(std::string_view text, std::size_t at) {
    std::string data;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '&') {
            const std::size_t end = text.find_first_of(";<", at);
            if (end == std::string_view::npos || text[end] != ';') return std::nullopt;
            data += referenced(text.substr(at + 1, end - at - 1));
            at = end + 1;
            continue;
        }
        if (c != '<') {
            data += c;
            ++at;
            continue;
        }
        std::string_view rest = text.substr(at);
        if (rest.starts_with("</")) return data;
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = std::min(text.find("]]>", at + 9), text.size());
            data.append(text.substr(at + 9, end - at - 9));
            at = past(text, at + 9, "]]>");
        } else if (rest.starts_with("<!--")) {
            at = past(text, at + 4, "-->");
        } else if (rest.starts_with("<?")) {
            at = past(text, at + 2, "?>");
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The places (line and column from 1, columns in characters; lines end at
// LF, CR LF or CR, as the reader counts them) of ascending offsets.
std::vector<xml::TextPosition> places_of(std::string_view text, const std::vector<std::size_t>& offsets) {
    std::vector<xml::TextPosition> places;
    xml::TextPosition place;
    std::size_t at = 0;
    for (std::size_t offset : offsets) {
        for (; at < offset; ++at) {
            char c = text[at];
            if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
                ++place.line;
                place.column = 1;
            } else if (c != '\r' && !is_continuation_byte(c)) {
                ++place.column;
            }
        }
        places.push_back(place);
    }
    return places;
}

bool before(const xml::TextPosition& a, const xml::TextPosition& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

}  // namespace

ListsWithWhiteEnds::ListsWithWhiteEnds(std::string_view text) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (true) {
        const void* open = at < text.size() ? std::memchr(text.data() + at, '<', text.size() - at) : nullptr;
        if (!open) break;
        const std::size_t start = static_cast<const char*>(open) - text.data();
        std::string_view rest = text.substr(start);
        if (rest.starts_with("<!--")) {
            at = past(text, start + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = past(text, start + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = past(text, start + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = past_markup(text, start + 2);
        } else if (rest.starts_with("</")) {
            at = start + 2;  // an end tag holds no "<"
        } else {
            std::size_t name_end = start + 1;
            while (name_end < text.size() && !is_name_end(text[name_end])) ++name_end;
            std::string_view name = text.substr(start + 1, name_end - start - 1);
            // Other start tags hold no "<" either (attribute values may not).
            at = name_end;
            if (!name.ends_with("XMLList")) continue;
            at = past_markup(text, name_end);
            if (at >= text.size() || text[at - 2] == '/') continue;
            auto list_text = character_data(text, at);
            if (!list_text) continue;
            const std::string& content = *list_text;
            bool white_ends = !content.empty() && (is_xml_space(content.front()) || is_xml_space(content.back()));
            bool blank = std::all_of(content.begin(), content.end(), is_xml_space);
            if (!white_ends || blank) continue;
            starts.push_back(start);
            names_.emplace(name);
        }
    }
    places_ = places_of(text, starts);
}

bool ListsWithWhiteEnds::has_name(std::string_view name) const {
    return names_.find(name) != names_.end();
}

bool ListsWithWhiteEnds::at(const std::optional<xml::TextPosition>& place) const {
    return place && std::binary_search(places_.begin(), places_.end(), *place, before);
}

}  // namespace calyra::practice
