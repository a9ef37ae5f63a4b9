#include "xml/serializer.h"

#include <algorithm>

#include "calyra/errors.h"
#include "support/keyed_hash.h"
#include "support/utf8.h"

namespace calyra::xml {

namespace {

// The prefix of each namespace URI of one serialisation.
class PrefixChoice {
public:
    PrefixChoice(const Element& root, const PrefixRegistry& registry) : registry_(registry) { meet(root); }

    // (prefix, URI) pairs to declare, ordered by prefix.
    std::vector<std::pair<std::string, std::string>> declarations() const {
        std::vector<std::pair<std::string, std::string>> sorted;
        for (const auto& [uri, prefix] : prefixes_)
            if (uri != XML_NAMESPACE) sorted.emplace_back(prefix, uri);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    const std::string& prefix(const std::string& uri) const { return prefixes_.at(uri); }

    // Whether the names use `prefix`, so the root declares it.
    bool declares(std::string_view prefix) const { return chosen_.contains(prefix); }

    // Whether an xsi:type value names a type with `prefix`: its declaration
    // must be written although no name uses it.
    bool needed_by_value(std::string_view prefix) const { return value_prefixes_.contains(prefix); }

private:
    void meet(const Element& element) {
        meet_uri(element.uri);
        for (const auto& attribute : element.attributes) {
            meet_uri(attribute.uri);
            if (attribute.uri == XSI_NAMESPACE && attribute.local_name == "type") meet_value(attribute.value);
        }
        for (const auto& child : element.children) meet(child);
    }

    void meet_value(std::string_view qualified_name) {
        const std::size_t colon = qualified_name.find(':');
        if (colon != std::string_view::npos) value_prefixes_.emplace(qualified_name.substr(0, colon));
    }

    void meet_uri(const std::string& uri) {
        if (uri.empty() || prefixes_.contains(uri)) return;
        if (uri == XML_NAMESPACE) {
            prefixes_.emplace(uri, "xml");
            return;
        }
        auto registered = registry_.prefix_for(uri);
        bool usable = registered && !registered->empty() && *registered != "xml" && *registered != "xmlns";
        const std::string& prefix = prefixes_.emplace(uri, usable ? *registered : "ns" + std::to_string(met_)).first->second;
        chosen_.insert(prefix);
        ++met_;
    }

    const PrefixRegistry& registry_;
    TextMap<std::string> prefixes_;
    TextSet chosen_;
    TextSet value_prefixes_;
    std::size_t met_ = 0;  // distinct URIs met, the XML namespace not counted
};

[[noreturn]] void refuse_character(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    throw ValueError(std::string("The character ") + code + " cannot be written in an XML document.");
}

bool is_xml_character(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

void append_reference(std::string& out, char32_t c) {
    out += "&#";
    out += std::to_string(static_cast<unsigned>(c));
    out += ';';
}

// A character that needs no escape: ASCII as it is, anything beyond as a
// decimal reference; characters XML cannot carry are refused.
void write_character(std::string& out, char32_t c) {
    if (!is_xml_character(c)) refuse_character(c);
    if (c < 0x80)
        out += static_cast<char>(c);
    else
        append_reference(out, c);
}

// Escapes character data. A carriage return is written as a reference:
// written plainly, a reader would turn it into a line feed.
bool is_plain_text(char c) { return c >= 0x20 && c <= 0x7E && c != '&' && c != '<' && c != '>'; }

void write_text(std::string& out, const std::string& text) {
    std::size_t position = 0;
    while (position < text.size()) {
        // Runs of printable ASCII without markup go out in one piece.
        std::size_t run = position;
        while (run < text.size() && (is_plain_text(text[run]) || text[run] == '\n' || text[run] == '\t')) ++run;
        out.append(text, position, run - position);
        position = run;
        if (position == text.size()) break;
        char32_t c = utf8::next_code_point(text, position);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: write_character(out, c);
        }
    }
}

void write_attribute_value(std::string& out, const std::string& value) {
    out += '"';
    std::size_t position = 0;
    while (position < value.size()) {
        char32_t c = utf8::next_code_point(value, position);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#09;"; break;
            default: write_character(out, c);
        }
    }
    out += '"';
}

class Writer {
public:
    Writer(const Element& root, const PrefixRegistry& registry) : prefixes_(root, registry) {}

    std::string write(const Element& root) {
        write_element(root, true);
        return std::move(out_);
    }

private:
    void write_name(const std::string& uri, const std::string& local_name) {
        if (!uri.empty()) {
            out_ += prefixes_.prefix(uri);
            out_ += ':';
        }
        out_ += local_name;
    }

    void write_element(const Element& element, bool is_root) {
        out_ += '<';
        write_name(element.uri, element.local_name);
        if (is_root)
            for (const auto& [prefix, uri] : prefixes_.declarations()) write_declaration(prefix, uri);
        // Only the namespaces names use are declared, and declarations the
        // names do not need are dropped, but for a prefix that an xsi:type
        // value uses: its declaration stays where it was, unless the names
        // give the prefix a meaning of their own.
        for (const auto& [prefix, uri] : element.namespace_declarations)
            if (prefixes_.needed_by_value(prefix) && !prefixes_.declares(prefix) && prefix != "xml" &&
                prefix != "xmlns")
                write_declaration(prefix, uri);
        for (const auto& attribute : element.attributes) {
            out_ += ' ';
            write_name(attribute.uri, attribute.local_name);
            out_ += '=';
            write_attribute_value(out_, attribute.value);
        }
        if (element.text.empty() && element.children.empty()) {
            out_ += " />";
        } else {
            out_ += '>';
            write_text(out_, element.text);
            for (const auto& child : element.children) write_element(child, false);
            out_ += "</";
            write_name(element.uri, element.local_name);
            out_ += '>';
        }
        write_text(out_, element.tail);
    }

    void write_declaration(const std::string& prefix, const std::string& uri) {
        out_ += " xmlns:";
        out_ += prefix;
        out_ += '=';
        write_attribute_value(out_, uri);
    }

    PrefixChoice prefixes_;
    std::string out_;
};

}  // namespace

std::string serialize(const Element& element, const PrefixRegistry& registry) {
    return Writer(element, registry).write(element);
}

}  // namespace calyra::xml
