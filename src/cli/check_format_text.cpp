#include "cli/check_format.h"

namespace calyra::cli {

namespace {

class TextWriter : public ReportWriter {
public:
    void add(std::ostream& out, const FileReport& report) override {
        for (const auto& finding : report.findings) {
            out << report.file;
            if (finding.line > 0) out << ':' << finding.line << ':' << finding.column;
            out << ": ";
            if (finding.kind == FindingKind::error) out << "error: ";
            out << finding.message() << '\n';
        }
    }
};

}  // namespace

std::unique_ptr<ReportWriter> text_writer() { return std::make_unique<TextWriter>(); }

}  // namespace calyra::cli
