#include "calyra/dcc_source_content.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "calyra/errors.h"
#include "support/read_file.h"
#include "support/regex.h"
#include "xml/text_encoding.h"

namespace calyra {
namespace {

// Text-mode reading: CR LF and lone CR become LF. Text without a CR, the
// usual case, is taken as it is; other text is mended in place.
std::string normalise_line_ends(std::string bytes) {
    std::size_t cr = bytes.find('\r');
    if (cr == std::string::npos) return bytes;
    std::size_t kept = cr;
    while (cr != std::string::npos) {
        bytes[kept++] = '\n';
        std::size_t next = cr + 1;
        if (next < bytes.size() && bytes[next] == '\n') ++next;
        cr = bytes.find('\r', next);
        std::size_t end = cr == std::string::npos ? bytes.size() : cr;
        std::memmove(bytes.data() + kept, bytes.data() + next, end - next);  // kept <= next
        kept += end - next;
    }
    bytes.resize(kept);
    return bytes;
}

std::size_t character_count(std::string_view utf8_text) {
    std::size_t count = 0;
    for (char c : utf8_text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The tokens of a schemaLocation value: white space removed at both ends,
// every run of two or more white-space characters taken as one space, and
// the result split at spaces. A lone white-space character other than a
// space separates nothing. The runs are found in one left-to-right pass, so
// that no value, however long or spacious, can make the search give up.
std::vector<std::string> location_tokens(std::string_view value) {
    static const Regex white_space(R"(\s+)");
    std::string collapsed;
    std::size_t done = 0;
    for (const auto& run : white_space.find_all(value)) {
        collapsed.append(value.substr(done, run.start() - done));
        done = run.end();
        if (run.start() == 0 || run.end() == value.size()) continue;
        if (character_count(run.group()) > 1)
            collapsed += ' ';
        else
            collapsed.append(run.group());
    }
    collapsed.append(value.substr(done));

    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        std::size_t space = collapsed.find(' ', start);
        tokens.push_back(collapsed.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return tokens;
}

}  // namespace

DccSourceContent DccSourceContent::from_text(std::string text, const std::string& name) {
    DccSourceContent source;
    source.content_ =
        std::make_shared<const std::string>(normalise_line_ends(xml::utf8_document(std::move(text), name)));
    return source;
}

DccSourceContent::DccSourceContent(const std::string& xml_source) {
    if (auto bytes = read_file(xml_source)) {
        // Made absolute now, so that the string form names this file even
        // after the working folder changes.
        std::error_code ignored;
        file_path_ = std::filesystem::absolute(xml_source, ignored);
        content_ = std::make_shared<const std::string>(
            normalise_line_ends(xml::utf8_document(std::move(*bytes), xml_source)));
    } else {
        content_ = std::make_shared<const std::string>(xml_source);
    }
}

DccSourceContent::DccSourceContent(const std::filesystem::path& path) : DccSourceContent(path.string()) {}

std::optional<std::string> DccSourceContent::get_first_tag() const {
    static const Regex first_tag(R"(<\w*:(\w*))");
    auto found = first_tag.search(content());
    if (!found) return std::nullopt;
    return std::string(found->group(1));
}

std::optional<std::string> DccSourceContent::get_schema_version() const {
    static const Regex version(R"re(schemaVersion="([\d\.\-\w]+)")re");
    auto found = version.search(content());
    if (!found) return std::nullopt;
    return std::string(found->group(1));
}

std::vector<SchemaLocation> DccSourceContent::get_schema_locations() const {
    static const Regex attribute(R"re(schemaLocation="([\w:/\.\s\-]+)")re");
    auto found = attribute.search(content());
    if (!found) return {};
    std::vector<std::string> tokens = location_tokens(found->group(1));
    std::vector<SchemaLocation> pairs;
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) pairs.emplace_back(tokens[i], tokens[i + 1]);
    return pairs;
}

xml::NamespaceMap DccSourceContent::get_namespaces() const {
    static const Regex declaration(R"re(xmlns:\w+="\w+:[/\w\.\-\#]+")re");
    xml::NamespaceMap namespaces;
    for (const auto& found : declaration.find_all(content())) {
        std::string_view text = found.group();
        std::size_t equals = text.find('=');
        std::string_view prefix = text.substr(6, equals - 6);
        std::string_view uri = text.substr(equals + 2, text.size() - equals - 3);
        namespaces.set(prefix, uri);
    }
    return namespaces;
}

bool DccSourceContent::is_subschema() const { return get_first_tag() != "digitalCalibrationCertificate"; }

std::optional<xml::RootElement> DccSourceContent::root_element() const { return xml::read_root_element(content()); }

namespace {

// The root's schemaVersion. A text whose root start tag cannot be read
// (it is not well-formed there) has the text search's answer, so that it
// goes on to be read and refused with the place of its fault.
std::optional<std::string> root_schema_version(const DccSourceContent& source) {
    const auto root = source.root_element();
    return root ? root->attribute("schemaVersion") : source.get_schema_version();
}

bool names_release(const std::string& value) {
    return !value.empty() && value.find_first_of(" \t\n\r") == std::string::npos;
}

}  // namespace

std::optional<std::string> DccSourceContent::release() const {
    auto value = root_schema_version(*this);
    if (!value || !names_release(*value)) return std::nullopt;
    return value;
}

std::string DccSourceContent::why_no_release() const {
    const auto value = root_schema_version(*this);
    if (!value) return "it has no schemaVersion attribute";
    if (value->empty()) return "its schemaVersion attribute is empty";
    if (!names_release(*value)) return "its schemaVersion '" + *value + "' has white space in it";
    return "";
}

bool DccSourceContent::is_fragment() const {
    const auto root = root_element();
    return root ? root->local_name != "digitalCalibrationCertificate" : is_subschema();
}

std::string DccSourceContent::str() const {
    if (!file_path_) return "<No File>";
    std::error_code ignored;
    auto canonical = std::filesystem::weakly_canonical(*file_path_, ignored);
    return (canonical.empty() ? *file_path_ : canonical).string();
}

}  // namespace calyra
