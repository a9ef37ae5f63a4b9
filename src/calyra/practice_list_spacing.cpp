// The spacing rule, which looks into the document text: the schema-less
// tree trims texts, so white space at the ends of a list shows only there.

#include <algorithm>

#include "calyra/practice_checks.h"

namespace calyra::practice {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves forward through the text to places given by line and column (both
// from 1, columns in characters; lines end at LF, CR LF or CR), as the
// reader counts them. Places must come in document order: the whole walk
// then reads the text once.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : text_(text) {}

    // The offset of `place`, or nothing when the text has no such place.
    std::optional<std::size_t> offset_of(xml::TextPosition place) {
        while (line_ < place.line) {
            std::size_t end = text_.find_first_of("\r\n", offset_);
            if (end == std::string_view::npos) return std::nullopt;
            offset_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
            ++line_;
            column_ = 1;
        }
        while (column_ < place.column) {
            if (offset_ >= text_.size() || text_[offset_] == '\n' || text_[offset_] == '\r') return std::nullopt;
            ++offset_;
            while (offset_ < text_.size() && is_continuation_byte(text_[offset_])) ++offset_;
            ++column_;
        }
        if (line_ != place.line || column_ != place.column) return std::nullopt;
        return offset_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

// Whether the element whose start tag begins at `start` holds text alone
// (no markup: no comment, no CDATA section, no child) that begins or ends
// with white space. An element written otherwise is not looked at.
bool has_white_ends(std::string_view text, std::size_t start) {
    if (start >= text.size() || text[start] != '<') return false;
    // The start tag ends at the first ">" outside a quoted attribute value.
    char quote = 0;
    std::size_t at = start + 1;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (at >= text.size() || text[at - 1] == '/') return false;
    const std::size_t content_start = at + 1;
    const std::size_t content_end = text.find('<', content_start);
    if (content_end == std::string_view::npos || text.substr(content_end, 2) != "</") return false;
    std::string_view content = text.substr(content_start, content_end - content_start);
    return !content.empty() && (is_xml_space(content.front()) || is_xml_space(content.back()));
}

}  // namespace

void check_list_spacing(const std::vector<ListText>& lists, std::string_view text, Recorder& findings) {
    // The ends of the lists clean inside, looked at in document order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!lists[i].spaced_inside && lists[i].position) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto &x = *lists[a].position, &y = *lists[b].position;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    std::vector<bool> white_ends(lists.size());
    TextCursor cursor(text);
    for (std::size_t i : order)
        if (auto offset = cursor.offset_of(*lists[i].position)) white_ends[i] = has_white_ends(text, *offset);

    for (std::size_t i = 0; i < lists.size(); ++i) {
        const ListText& list = lists[i];
        if (list.spaced_inside)
            findings.add(RuleId::list_spacing, list.path, "The list items are not separated by single spaces.",
                         list.position);
        else if (white_ends[i])
            findings.add(RuleId::list_spacing, list.path, "The list starts or ends with white space.", list.position);
    }
}

}  // namespace calyra::practice
