#include <nlohmann/json.hpp>

#include "calyra/finding_format.h"
#include "cli/check_format.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;

// One line of pure ASCII; a file name that is not UTF-8 is shown with
// U+FFFD in "file" (its "uri" names it exactly).
void write_line(std::ostream& out, const Json& object) {
    out << object.dump(-1, ' ', true, Json::error_handler_t::replace) << '\n';
}

class JsonLinesWriter : public ReportWriter {
public:
    void add(std::ostream& out, const Report& check) override {
        for (const auto& finding : check.findings) write_line(out, json_line(finding));
        write_line(out, Json{{"file", check.file},
                             {"kind", "summary"},
                             {"release", check.release ? Json(*check.release) : Json()},
                             {"findings", check.findings.size()},
                             {"schema", check.count(FindingKind::schema)},
                             {"content", check.count(FindingKind::content)},
                             {"signature", check.count(FindingKind::signature)},
                             {"error", check.count(FindingKind::error)},
                             {"checked", check.checked()},
                             {"uri", file_uri(check.file)}});
    }
};

}  // namespace

std::unique_ptr<ReportWriter> jsonl_writer() { return std::make_unique<JsonLinesWriter>(); }

}  // namespace calyra::cli
