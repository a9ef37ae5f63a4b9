#include "serve/markup_bounds.h"

#include <algorithm>

namespace calyra::serve {

namespace {

// The position after the first `end` at or after `from`, else the text's end.
std::size_t after(std::string_view text, std::size_t from, std::string_view end) {
    const auto found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Counts the attributes of the start tag at `at` (just after its '<'); sets
// `at` to the position after the tag.
std::size_t count_attributes(std::string_view text, std::size_t& at) {
    std::size_t attributes = 0;
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            ++attributes;
        } else if (c == '>') {
            ++at;
            break;
        }
    }
    return attributes;
}

}  // namespace

std::optional<std::string> markup_beyond_bounds(std::string_view text) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = after(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = after(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = after(text, at + 2, "?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            // A declaration's internal subset is not looked into: its '>'
            // ends nothing the count depends on.
            at = after(text, at + 2, ">");
        } else {
            const std::size_t start = at;
            ++at;
            if (count_attributes(text, at) > MAX_ATTRIBUTES_PER_ELEMENT) {
                const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
                return "an element on line " + std::to_string(line) + " has more than " +
                       std::to_string(MAX_ATTRIBUTES_PER_ELEMENT) + " attributes, more than this server reads";
            }
        }
    }
    return std::nullopt;
}

}  // namespace calyra::serve
