#pragma once

// Checking one DCC file at a time against its release's schema and its
// content rules, as dcc-check does for many and a service may do for one.
//
// Thread contract: prepare_document() and SchemaVariants run on one thread
// only, the one that owns the run (they read the schema cache, may fetch
// and compile schemas, and register prefixes process-wide). Validation runs
// on any number of workers, each through a DocumentChecker of its own:
// the checker of worker `i` validates with copy `i` of each schema and
// nothing else does, so no two threads ever touch one compiled schema. The
// content checks share nothing between documents. Call
// prepare_shared_state() once before the first worker starts.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calyra/dcc_source_content.h"
#include "calyra/check.h"
#include "calyra/schema_variants.h"

namespace calyra {

// What is checked in every file.
struct CheckSettings {
    bool check_schema = true;
    bool check_content = true;
    std::string version;  // the release to use for every file; empty: the one each file names
    bool check_practice = false;  // the good-practice rules
    // How users give the release, for the finding of a document that names
    // none ("-v"); empty when they cannot.
    std::string release_setting = "-v";
};

// The result for a file that cannot be checked at all, for `reason`.
Report unchecked_document(const std::string& file, const std::string& reason);

// A file read and with its schema at hand, ready for any worker.
struct PreparedDocument {
    Report check;                     // what preparing found (an unreadable file, no release)
    std::optional<DccSourceContent> source;  // absent when there is nothing more to check
    std::shared_ptr<const SchemaCopies> schemas;  // absent when the schema is not checked
    bool check_content = false;
    bool check_practice = false;
};

// Reads the file and finds its schema (building it when first needed). On
// the run's thread only (see above). Never throws for anything a file
// holds or lacks: that becomes a finding of kind error.
PreparedDocument prepare_document(const std::string& file, const CheckSettings& settings,
                                  SchemaVariants& schemas);
// The same for a text already read, called `name`.
PreparedDocument prepare_document(const DccSourceContent& source, const std::string& name,
                                  const CheckSettings& settings, SchemaVariants& schemas);

// A worker's handle for validating prepared files. One per worker thread,
// never shared between threads; worker numbers run from 0 to the number of
// workers the SchemaVariants were made for, less one.
class DocumentChecker {
public:
    explicit DocumentChecker(std::size_t worker) : worker_(worker) {}
    DocumentChecker(const DocumentChecker&) = delete;
    DocumentChecker& operator=(const DocumentChecker&) = delete;

    // Validates the file against its schema (this worker's copy), its
    // content rules and the good-practice rules, as its settings ask; the
    // findings come in document order. Content and good-practice rules share
    // one reading of the text, and run only on well-formed text. Never throws for
    // anything a file holds.
    Report check(PreparedDocument document);

private:
    std::size_t worker_;
};

// Settles what the checks share process-wide before workers start: the
// XML reader's one-time set-up and the unit library's notices (which only
// repeat findings) silenced.
void prepare_shared_state(const CheckSettings& settings);

}  // namespace calyra
