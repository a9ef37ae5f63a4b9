/*
 * Turns the place just after a start tag, as a parser counts it, into the place of the tag's "<".
 * The constructor indexes where lines begin, move_to walks a cursor that counts UTF-16 units and
 * characters side by side, and start_of_tag searches back from the cursor's offset. The cursor
 * lives on between calls, so requests in ascending order go on from where the last one stopped.
 */
#include "xml/start_tag_locator.h"

#include <algorithm>

namespace calyra::xml {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// UTF-16 units of the character whose lead byte is `c`.
std::size_t utf16_units(char c) { return static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1; }

// Offset just past the character at `offset`.
std::size_t next_character(std::string_view text, std::size_t offset) {
    ++offset;
    while (offset < text.size() && is_continuation_byte(text[offset])) ++offset;
    return offset;
}

}  // namespace

StartTagLocator::StartTagLocator(std::string_view text) : text_(text), line_starts_{0} {
    // Most texts end their lines with LF alone: those are found by search.
    if (text.find('\r') == std::string_view::npos) {
        for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', end + 1))
            line_starts_.push_back(end + 1);
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In CR LF only the LF counts, so the pair ends one line: "a\r\nb" gives the starts 0 and
        // 3.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            line_starts_.push_back(i + 1);
    }
}

void StartTagLocator::move_to(std::size_t line, std::size_t column) {
    if (line < cursor_.line || (line == cursor_.line && column < cursor_.column)) cursor_ = {};
    if (line > cursor_.line) {
        // A line past the end is clamped to the last one; start_of_tag then sees that the lines
        // differ and returns its input.
        std::size_t index = std::min(line, line_starts_.size()) - 1;
        cursor_ = {index + 1, 1, 1, line_starts_[index]};
    }
    std::size_t line_end = cursor_.line < line_starts_.size() ? line_starts_[cursor_.line] : text_.size();
    while (cursor_.column < column && cursor_.offset < line_end) {
        cursor_.column += utf16_units(text_[cursor_.offset]);
        ++cursor_.characters;
        cursor_.offset = next_character(text_, cursor_.offset);
    }
}

TextPosition StartTagLocator::position_of(std::size_t offset) const {
    // The first start beyond the offset has the line's 1-based number as its index: with starts 0,
    // 5 and 9, offset 6 gives 2.
    auto line = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - line_starts_.begin();
    std::size_t column = 1;
    for (std::size_t i = line_starts_[line - 1]; i < offset; ++i)
        if (!is_continuation_byte(text_[i])) ++column;
    return {static_cast<std::size_t>(line), column};
}

TextPosition StartTagLocator::start_of_tag(std::size_t line, std::size_t column) {
    move_to(line, column);
    std::size_t end = cursor_.offset;
    if (cursor_.line != line || cursor_.column != column || end == 0 || text_[end - 1] != '>') return {line, column};
    // A start tag holds no "<" (attribute values must escape it).
    std::size_t open = text_.rfind('<', end - 1);
    if (open == std::string_view::npos) return {line, column};
    if (open < line_starts_[line - 1]) return position_of(open);  // the tag spans lines
    std::size_t characters = 0;
    for (std::size_t i = open; i < end; ++i)
        if (!is_continuation_byte(text_[i])) ++characters;
    // Both counts are in characters: after "ab<a>" the cursor stands at 6 and the tag has 3, so it
    // opens at column 3.
    return {line, cursor_.characters - characters};
}

}  // namespace calyra::xml
