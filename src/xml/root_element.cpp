/*
 * Scans the prolog and the first start tag by hand, without building a tree or checking that the
 * text is well-formed. One offset, at_, moves forward: read() skips prolog items until a tag
 * opens, start_tag() collects the name and attributes, and normalised() decodes each value with
 * the help of replacement(). A step that cannot find its end reports failure, which ends the whole
 * read with an absent result.
 */
#include "xml/root_element.h"

#include <charconv>
#include <cstdint>

#include "support/utf8.h"

namespace calyra::xml {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads forward through `text`; every step either advances or gives up.
class PrologReader {
public:
    // Holds only a view, so the text must outlive the reader; the RootElement gets its own copies.
    explicit PrologReader(std::string_view text) : text_(text) {}

    std::optional<RootElement> read() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        while (true) {
            skip_space();
            // The specific openers are tested before the plain "<", or "!DOCTYPE" would be taken
            // for an element name.
            if (looking_at("<?")) {
                if (!skip_past("?>")) return std::nullopt;
            } else if (looking_at("<!--")) {
                if (!skip_past("-->")) return std::nullopt;
            } else if (looking_at("<!DOCTYPE")) {
                if (!skip_doctype()) return std::nullopt;
            } else if (looking_at("<") && at_ + 1 < text_.size() && !is_xml_space(text_[at_ + 1])) {
                ++at_;
                return start_tag();
            } else {
                return std::nullopt;
            }
        }
    }

private:
    bool looking_at(std::string_view what) const { return text_.substr(at_).starts_with(what); }

    void skip_space() {
        while (at_ < text_.size() && is_xml_space(text_[at_])) ++at_;
    }

    bool skip_past(std::string_view end) {
        std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // A quoted literal, from its opening quote.
    bool skip_literal() {
        // The caller must stand on a quote. Only the same quote closes the literal, so "it's" in
        // double quotes is one literal; afterwards at_ is one past the closing quote.
        const char quote = text_[at_++];
        std::size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos) return false;
        at_ = end + 1;
        return true;
    }

    // The document type declaration, internal subset included: its
    // literals, comments and processing instructions may hold ">" and "]".
    bool skip_doctype() {
        // In <!DOCTYPE a [<!ELEMENT a ANY>]> the first ">" falls inside the subset and is passed
        // over; "]" ends the subset, and the next ">" ends the declaration.
        bool in_subset = false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                if (!skip_literal()) return false;
            } else if (in_subset && looking_at("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (in_subset && looking_at("<?")) {
                if (!skip_past("?>")) return false;
            } else {
                ++at_;
                if (c == '[') in_subset = true;
                if (c == ']') in_subset = false;
                if (c == '>' && !in_subset) return true;
            }
        }
        return false;
    }

    // May return an empty view, when at_ is already on a delimiter or at the end. Callers must
    // check for that, since nothing was consumed.
    std::string_view name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && !is_xml_space(text_[at_]) && text_[at_] != '/' && text_[at_] != '>' &&
               text_[at_] != '=')
            ++at_;
        return text_.substr(start, at_ - start);
    }

    std::optional<RootElement> start_tag() {
        const std::string_view qualified = name();
        if (qualified.empty()) return std::nullopt;
        RootElement root;
        // Splits at the first colon only: "a:b:c" gives prefix "a" and local name "b:c".
        const std::size_t colon = qualified.find(':');
        root.prefix = colon == std::string_view::npos ? "" : std::string(qualified.substr(0, colon));
        root.local_name = std::string(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1));
        while (true) {
            skip_space();
            if (at_ >= text_.size()) return std::nullopt;
            if (text_[at_] == '>' || looking_at("/>")) break;
            const std::string_view attribute = name();
            skip_space();
            // An empty name covers a stray "/" not followed by ">"; an attribute without "=" is
            // given up on too.
            if (attribute.empty() || !looking_at("=")) return std::nullopt;
            ++at_;
            skip_space();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return std::nullopt;
            const std::size_t value_start = at_ + 1;
            if (!skip_literal()) return std::nullopt;
            // at_ is now one past the closing quote. For a="xy" starting at 0, value_start is 3
            // and at_ is 6, so the length is 6 - 1 - 3 = 2.
            root.attributes.emplace_back(attribute, normalised(text_.substr(value_start, at_ - 1 - value_start)));
        }
        // Looked up only after the loop, because the declaration may stand anywhere among the
        // attributes, even after names that use it.
        const std::string declaration = root.prefix.empty() ? "xmlns" : "xmlns:" + root.prefix;
        root.namespace_uri = root.attribute(declaration).value_or("");
        return root;
    }

    std::string_view text_;
    std::size_t at_ = 0;

    // The replacement of the reference `reference` ("#x20", "amp"), or
    // absent for an entity only a document type declaration could define.
    static std::optional<std::string> replacement(std::string_view reference) {
        static constexpr std::pair<std::string_view, char> predefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        for (const auto& [entity, character] : predefined)
            if (reference == entity) return std::string(1, character);
        if (!reference.starts_with('#')) return std::nullopt;
        const bool hexadecimal = reference.starts_with("#x");
        // "#x20" leaves the digits "20", read in base 16 as 32, a space; "#32" gives the same in
        // base 10.
        const std::string_view digits = reference.substr(hexadecimal ? 2 : 1);
        std::uint32_t code = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hexadecimal ? 16 : 10);
        // from_chars stops quietly at the first character that is no digit, so the end is compared
        // as well: "#12z" is refused. Zero, surrogates and codes above 0x10FFFF are refused too.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code == 0 ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        std::string text;
        utf8::append(text, code);
        return text;
    }

    static std::string normalised(std::string_view value) {
        std::string out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // Only white space written literally becomes a space; a line feed written as &#10; is
            // appended below unchanged.
            if (is_xml_space(c)) {
                out += ' ';
                continue;
            }
            // The references replaced here are short: a bounded look for
            // the ";" keeps a value of many "&" linear.
            const std::size_t end = c == '&' ? value.substr(0, i + 12).find(';', i) : std::string_view::npos;
            // The search covers 12 bytes counted from the "&", enough for "&#x10FFFF;" with its
            // 10. Without a ";" there, or with an unknown name, the "&" is kept as written and the
            // scan goes on behind it.
            const auto replaced = end == std::string_view::npos ? std::nullopt : replacement(value.substr(i + 1, end - i - 1));
            if (!replaced) {
                out += c;
                continue;
            }
            out += *replaced;
            // Leaves i on the ";", which the loop's increment then passes. The replacement is not
            // scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
            i = end;
        }
        return out;
    }
};

}  // namespace

std::optional<std::string> RootElement::attribute(std::string_view name) const {
    // Names are compared as written, prefix included; if one occurs twice, the first value wins.
    for (const auto& [written, value] : attributes)
        if (written == name) return value;
    return std::nullopt;
}

std::optional<RootElement> read_root_element(std::string_view text) { return PrologReader(text).read(); }

}  // namespace calyra::xml
