/*
 * Writes each finding as its text line and a newline; a file without findings leaves no trace in
 * the output.
 */
#include "calyra/finding_format.h"
#include "cli/check_format.h"

namespace calyra::cli {

namespace {

class TextWriter : public ReportWriter {
public:
    void add(std::ostream& out, const Report& check) override {
        for (const auto& finding : check.findings) out << text_line(finding) << '\n';
    }
};

}  // namespace

std::unique_ptr<ReportWriter> text_writer() { return std::make_unique<TextWriter>(); }

}  // namespace calyra::cli
