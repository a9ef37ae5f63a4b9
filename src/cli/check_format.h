#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "cli/check_report.h"

namespace calyra::cli {

// Writes dcc-check's reports in one of its output formats, one file at a
// time as the reports come in, so nothing has to be held back.
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual void start(std::ostream&) {}
    virtual void add(std::ostream& out, const FileReport& report) = 0;
    virtual void finish(std::ostream&) {}
};

// One line per finding: "FILE:LINE:COLUMN: [Element '<path>'] -> <reason>";
// "FILE:LINE:COLUMN: error: <reason>" for a file that could not be checked.
// ":LINE:COLUMN" is left out where a finding has no place in the file.
std::unique_ptr<ReportWriter> text_writer();

// JSON Lines: one object per finding (file, line, column, path, reason,
// kind), then one summary object per file (kind "summary").
std::unique_ptr<ReportWriter> jsonl_writer();

// One SARIF 2.1.0 log: tool "calyra", one rule per kind of finding, each
// finding a result with its physical (and, for elements, logical) location.
std::unique_ptr<ReportWriter> sarif_writer();

}  // namespace calyra::cli
