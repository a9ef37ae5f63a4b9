#include <nlohmann/json.hpp>

#include <filesystem>

#include "calyra/version.h"
#include "cli/check_format.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string dumped(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// The rules, one per kind of finding, in the order of FindingKind.
Json rules() {
    auto rule = [](FindingKind kind, const char* name, const char* description) {
        return Json{{"id", kind_name(kind)},
                    {"name", name},
                    {"shortDescription", {{"text", description}}},
                    {"defaultConfiguration", {{"level", "error"}}}};
    };
    return Json::array(
        {rule(FindingKind::schema, "SchemaRule", "The element breaks a rule of its release's XML schema."),
         rule(FindingKind::content, "ContentRule",
              "The element breaks a content rule: a date, a D-SI unit or the indices of a table."),
         rule(FindingKind::error, "UncheckedFile",
              "The file could not be checked: it cannot be read, is not well-formed XML, or names no release "
              "whose schema could be had.")});
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// A file name as a URI reference: relative names stay relative (code
// scanning pages resolve them against the checkout), absolute ones become
// file URIs; every other byte is percent-encoded.
std::string file_uri(const std::string& file) {
    static const char hex[] = "0123456789ABCDEF";
    std::string path = std::filesystem::path(file).generic_string();
    std::string uri = path.starts_with('/') ? "file://" : "";
    for (unsigned char c : path) {
        if (is_unreserved(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

Json result(const std::string& file, const CheckFinding& finding) {
    Json physical{{"artifactLocation", {{"uri", file_uri(file)}}}};
    if (finding.line > 0) {
        physical["region"] = {{"startLine", finding.line}};
        if (finding.column > 0) physical["region"]["startColumn"] = finding.column;
    }
    Json location{{"physicalLocation", std::move(physical)}};
    if (!finding.path.empty())
        location["logicalLocations"] = Json::array({{{"fullyQualifiedName", finding.path}, {"kind", "element"}}});
    return Json{{"ruleId", kind_name(finding.kind)},
                {"ruleIndex", static_cast<int>(finding.kind)},
                {"level", "error"},
                {"message", {{"text", finding.message()}}},
                {"locations", Json::array({std::move(location)})}};
}

class SarifWriter : public ReportWriter {
public:
    void start(std::ostream& out) override {
        Json driver{{"name", "calyra"},
                    {"version", std::string(release_version)},
                    {"rules", rules()}};
        out << "{\n"
            << "  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
            << "  \"version\": \"2.1.0\",\n"
            << "  \"runs\": [\n"
            << "    {\n"
            << "      \"tool\": {\"driver\": " << dumped(driver) << "},\n"
            // Columns count characters.
            << "      \"columnKind\": \"unicodeCodePoints\",\n"
            << "      \"results\": [";
    }

    void add(std::ostream& out, const FileReport& report) override {
        for (const auto& finding : report.findings) {
            out << (first_ ? "\n        " : ",\n        ") << dumped(result(report.file, finding));
            first_ = false;
        }
    }

    void finish(std::ostream& out) override {
        out << (first_ ? "]\n" : "\n      ]\n") << "    }\n  ]\n}\n";
    }

private:
    bool first_ = true;
};

}  // namespace

std::unique_ptr<ReportWriter> sarif_writer() { return std::make_unique<SarifWriter>(); }

}  // namespace calyra::cli
