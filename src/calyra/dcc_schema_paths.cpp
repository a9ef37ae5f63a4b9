// Schema paths of elements and the preparation of fragments.

#include "calyra/dcc_schema.h"

namespace calyra {

namespace {

std::string_view strip_angle_brackets(std::string_view name) {
    while (!name.empty() && (name.front() == '<' || name.front() == '>')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '<' || name.back() == '>')) name.remove_suffix(1);
    return name;
}

// Lines as a text editor sees them: split at LF, CR LF, CR and the other
// Unicode line and paragraph separators; a break at the very end starts no
// further line.
std::vector<std::string> split_lines(std::string_view text) {
    static const std::vector<std::string_view> multi_byte_breaks = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    auto end_line = [&](std::size_t break_length) {
        lines.push_back(std::move(line));
        line.clear();
        i += break_length;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r') {
            end_line(i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
            continue;
        }
        if (c == '\n' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' || c == '\x1e') {
            end_line(1);
            continue;
        }
        bool broke = false;
        for (auto mark : multi_byte_breaks) {
            if (text.substr(i, mark.size()) == mark) {
                end_line(mark.size());
                broke = true;
                break;
            }
        }
        if (broke) continue;
        line += c;
        ++i;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::string DccSchema::expanded_target(std::string_view target_element) const {
    std::string_view name = strip_angle_brackets(target_element);
    auto colon = name.find(':');
    if (colon == std::string_view::npos)
        throw DccSchemaError(
            "Invalid element provided. The element name must be defined with its namespace. E.G.: 'dcc:list' or "
            "'si:real'.");
    std::string prefix(name.substr(0, colon));
    auto uri = _schema->namespaces().find(prefix);
    if (!uri)
        throw DccSchemaError("Unknown namespace '" + prefix + "' specified for the element for the schema version " +
                             _version + ".");
    return "{" + *uri + "}" + std::string(name.substr(colon + 1));
}

SchemaPathSearch DccSchema::find_valid_xpaths_lazily(std::string_view target_element) const {
    return SchemaPathSearch(_schema->model(), _schema->namespaces(), expanded_target(target_element));
}

std::vector<std::string> DccSchema::find_valid_xpaths(std::string_view target_element) const {
    SchemaPathSearch search = find_valid_xpaths_lazily(target_element);
    std::vector<std::string> paths;
    while (auto path = search.next()) paths.push_back(std::move(*path));
    return paths;
}

std::pair<std::string, std::string> DccSchema::_process_subschema(const DccSourceContent& xml_source) const {
    // A byte-order mark only tells how the file was encoded; it is not part
    // of the start tag.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    std::string_view text = xml_source.content();
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    std::vector<std::string> lines = split_lines(text);
    // An empty text has no first line: it is read as an empty one, whose
    // element name has no prefix.
    if (lines.empty()) lines.emplace_back();
    std::string& first = lines.front();
    // A byte-order mark is no part of the element name.
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    std::string element(strip_angle_brackets(std::string_view(first).substr(0, first.find(' '))));

    auto schema_path = find_valid_xpaths_lazily(element).next();
    if (!schema_path)
        throw DccSchemaError("Element '" + element + "' is not considered within the rules of schema version " +
                             _version + ".");

    const std::size_t after_name = first.find(element) + element.size();
    for (const auto& [prefix, uri] : _schema->namespaces()) {
        if (prefix.empty() || first.find("xmlns:" + prefix + "=") != std::string::npos) continue;
        std::string declared_uri = uri;
        while (!declared_uri.empty() && declared_uri.back() == '#') declared_uri.pop_back();
        first.insert(after_name, " xmlns:" + prefix + "=\"" + declared_uri + "\"");
    }

    std::string prepared;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) prepared += '\n';
        prepared += lines[i];
    }
    return {std::move(prepared), std::move(*schema_path)};
}

}  // namespace calyra
