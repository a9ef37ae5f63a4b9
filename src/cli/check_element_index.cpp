/*
 * Finds the line and column of an element from a path such as "/a/b[2]". The constructor scans the
 * XML text once, without a full parser, and records each start tag with its name, position and
 * children; find then walks those records step by step. Cursor does the counting during the scan,
 * so the text must be read strictly forwards. The records hold copies of the names and do not
 * refer back to the text.
 */
#include "cli/check_element_index.h"

#include <algorithm>
#include <charconv>

namespace calyra::cli {

namespace {

// Follows line and column (in UTF-16 code units, as Xerces counts them)
// while the reading moves forward through the text.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    std::size_t offset() const { return offset_; }
    Position position() const { return {line_, column_}; }
    bool at_end() const { return offset_ >= text_.size(); }
    bool looking_at(std::string_view what) const { return text_.substr(offset_).starts_with(what); }
    // Needs at_end() to be false; there is no bounds check.
    char peek() const { return text_[offset_]; }

    // A target behind the current offset changes nothing, and one past the end stops at the end,
    // which keeps looking_at within the text.
    void advance_to(std::size_t target) {
        target = std::min(target, text_.size());
        for (; offset_ < target; ++offset_) {
            auto byte = static_cast<unsigned char>(text_[offset_]);
            if (byte == '\n') {
                ++line_;
                column_ = 1;
            } else if ((byte & 0xC0) != 0x80) {
                // Continuation bytes are not counted, and a four-byte character is a surrogate
                // pair in UTF-16: "é" adds 1 column, an emoji 2.
                column_ += byte >= 0xF0 ? 2 : 1;
            }
        }
    }
    void advance(std::size_t count) { advance_to(offset_ + count); }
    // Moves past the next `end`, or to the end of the text.
    void skip_past(std::string_view end) {
        std::size_t found = text_.find(end, offset_);
        advance_to(found == std::string_view::npos ? text_.size() : found + end.size());
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>'; }

// Moves past a start tag's attributes to just after its ">"; true when the
// tag closes itself ("/>").
bool skip_attributes(Cursor& cursor) {
    // Holds the quote character that opened the current value, or 0 outside one. A ">" inside a
    // value therefore does not end the tag, and the other kind of quote does not end the value.
    char quote = 0;
    bool slash = false;
    while (!cursor.at_end()) {
        char c = cursor.peek();
        cursor.advance(1);
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return slash;
        }
        // Remembers only the character just read, so "/" counts when ">" follows directly; in
        // b="x/"> the closing quote clears it.
        slash = !quote && c == '/';
    }
    return false;
}

}  // namespace

ElementIndex::ElementIndex(std::string_view text) {
    Cursor cursor(text);
    // Indexes of the elements not yet closed, innermost last. Indexes are used because elements_
    // moves its contents as it grows, which would break pointers.
    std::vector<std::size_t> open;
    while (!cursor.at_end()) {
        std::size_t next = text.find('<', cursor.offset());
        if (next == std::string_view::npos) break;
        cursor.advance_to(next);
        if (cursor.looking_at("<!--")) {
            cursor.skip_past("-->");
        } else if (cursor.looking_at("<![CDATA[")) {
            cursor.skip_past("]]>");
        } else if (cursor.looking_at("<?")) {
            cursor.skip_past("?>");
        } else if (cursor.looking_at("<!")) {
            // A "[" before the first ">" means a DOCTYPE with an internal subset, whose
            // declarations contain ">" themselves, so the end is sought at "]>". With no "[" the
            // search gives npos, which is never the smaller.
            cursor.skip_past(text.find('[', next) < text.find('>', next) ? "]>" : ">");
        } else if (cursor.looking_at("</")) {
            // The end tag's name is not compared; it closes the innermost element, and one with
            // nothing open is ignored.
            if (!open.empty()) open.pop_back();
            cursor.skip_past(">");
        } else {
            // Taken before the cursor moves on, so the position is that of the "<".
            Position at = cursor.position();
            std::size_t start = next + 1, end = start;
            while (end < text.size() && !ends_name(text[end])) ++end;
            std::size_t index = elements_.size();
            elements_.push_back({std::string(text.substr(start, end - start)), at, {}});
            if (!open.empty()) elements_[open.back()].children.push_back(index);
            cursor.advance_to(end);
            // A self-closing tag is never opened, so what follows it becomes its sibling and not
            // its child.
            if (!skip_attributes(cursor)) open.push_back(index);
        }
    }
}

// Returns a default Position when the path does not start with "/" or a step matches nothing.
// `first_index` is the number the path's writer gives to the first sibling.
Position ElementIndex::find(std::string_view path, std::size_t first_index) const {
    if (elements_.empty() || !path.starts_with('/')) return {};
    const Element* element = nullptr;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view step = path.substr(start, slash - start);
        start = slash + 1;
        // An attribute has no record of its own; the element reached so far answers for it.
        if (step.starts_with('@')) break;
        std::size_t wanted = 0;  // the how-manieth sibling of that name, from 0
        if (std::size_t bracket = step.find('['); bracket != std::string_view::npos) {
            std::size_t number = 0;
            std::from_chars(step.data() + bracket + 1, step.data() + step.size(), number);
            // With first_index 1, "b[2]" gives 1; with 0 it gives 2. A missing, unreadable or too
            // small number means the first sibling.
            wanted = number >= first_index ? number - first_index : 0;
            step = step.substr(0, bracket);
        }
        // The first step is compared with the root element alone, and its number is ignored.
        if (!element) {
            if (elements_.front().name != step) return {};
            element = &elements_.front();
            continue;
        }
        const Element* match = nullptr;
        for (std::size_t child : element->children) {
            // Only siblings of the same name count: for "b[2]" counted from 1 among children b, a,
            // b, the first b lowers wanted to 0, a is passed over and the last b matches.
            if (elements_[child].name != step) continue;
            if (wanted == 0) {
                match = &elements_[child];
                break;
            }
            --wanted;
        }
        if (!match) return {};
        element = match;
    }
    // No element was reached when the first step is already an attribute.
    return element ? element->at : Position{};
}

}  // namespace calyra::cli
