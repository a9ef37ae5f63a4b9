#pragma once

#include <memory>
#include <optional>
#include <string>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "cli/check_inputs.h"
#include "cli/check_report.h"
#include "cli/check_schemas.h"

namespace calyra::cli {

// What dcc-check looks at in every file.
struct CheckSettings {
    bool check_schema = true;
    bool check_content = true;
    std::string version;  // the release to use for every file; empty: the one each file names
};

// One file, read and with its schema at hand, ready to be checked on any
// thread.
struct CheckJob {
    FileReport report;  // the findings met while preparing (an unreadable file, no release)
    std::optional<DccSourceContent> source;  // absent when the file cannot be read
    std::shared_ptr<const SchemaCopies> schemas;  // absent when there is no schema to check against
    bool check_content = false;
};

// Reads the file and finds its schema (building it when first needed).
// Runs on one thread only: see CheckSchemas. Never throws for anything a
// file holds: that becomes a finding of kind error.
CheckJob prepare_check(const CheckInput& input, const CheckSettings& settings, CheckSchemas& schemas);

// Validates the prepared file against its schema (the copy of `worker`)
// and its content rules. Safe to run on several threads at once, each with
// a worker number of its own; never throws for anything a file holds.
FileReport run_check(CheckJob job, std::size_t worker);

}  // namespace calyra::cli
