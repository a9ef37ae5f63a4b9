#include <nlohmann/json.hpp>

#include "cli/check_format.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;

// One line of pure ASCII; text that is not UTF-8 (a file name) is replaced
// rather than refused.
void write_line(std::ostream& out, const Json& object) {
    out << object.dump(-1, ' ', true, Json::error_handler_t::replace) << '\n';
}

class JsonLinesWriter : public ReportWriter {
public:
    void add(std::ostream& out, const FileReport& report) override {
        for (const auto& finding : report.findings) {
            write_line(out, Json{{"file", report.file},
                                 {"line", finding.line},
                                 {"column", finding.column},
                                 {"path", finding.path},
                                 {"reason", finding.reason},
                                 {"kind", kind_name(finding.kind)}});
        }
        write_line(out, Json{{"file", report.file},
                             {"kind", "summary"},
                             {"release", report.release ? Json(*report.release) : Json()},
                             {"findings", report.findings.size()},
                             {"schema", report.count(FindingKind::schema)},
                             {"content", report.count(FindingKind::content)},
                             {"error", report.count(FindingKind::error)}});
    }
};

}  // namespace

std::unique_ptr<ReportWriter> jsonl_writer() { return std::make_unique<JsonLinesWriter>(); }

}  // namespace calyra::cli
