#pragma once

#include <memory>
#include <ostream>

#include "calyra/document_check.h"

namespace calyra::cli {

// Writes dcc-check's results in one of its output formats, one file at a
// time as the results come in, so nothing has to be held back. Every form
// of a finding comes from calyra/finding_format.h.
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual void start(std::ostream&) {}
    virtual void add(std::ostream& out, const Report& check) = 0;
    virtual void finish(std::ostream&) {}
};

// One line per finding (text_line): "FILE:LINE:COLUMN: error[schema]:
// [Element '<path>'] -> <reason>"; "FILE: error[error]: <reason>" for a file
// that could not be checked.
std::unique_ptr<ReportWriter> text_writer();

// JSON Lines: one object per finding (json_line), then one summary object
// per file (kind "summary").
std::unique_ptr<ReportWriter> jsonl_writer();

// One SARIF 2.1.0 log: tool "calyra", one rule entry per rule identifier
// (schema, content and error always, with `practice_rules` every
// good-practice rule as well, with `signature_rule` the signature rule,
// others as they occur), each finding a result
// with its physical (and, for elements, logical) location and its level
// from its severity. The tool with its rules follows the results, so that
// they can be written as they come.
std::unique_ptr<ReportWriter> sarif_writer(bool practice_rules = false, bool signature_rule = false);

}  // namespace calyra::cli
