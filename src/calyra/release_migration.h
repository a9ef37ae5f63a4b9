#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace calyra {

// One change a migration made: where (the key path in the JSON document
// form), what stood there and what stands there now.
struct MigrationChange {
    std::string path;
    std::string before;
    std::string after;
};

struct MigrationResult {
    nlohmann::ordered_json tree;
    std::vector<MigrationChange> changes;
    std::vector<std::string> warnings;  // what the reader must know, such as a dropped signature
};

// The release a migration writes.
inline constexpr const char* MIGRATION_TARGET = "3.3.0";

// Why `source_release` cannot be migrated to MIGRATION_TARGET, or empty
// when it can: only 3.0.x to 3.2.x releases are.
std::string migration_refusal(const std::string& source_release);

// Rewrites the JSON document form of a 3.0-3.2 certificate for release
// 3.3.0: schemaVersion and schema locations, the D-SI 2.1 uncertainty
// forms as the D-SI 2.2.1 ones (expandedUnc -> measurementUncertainty-
// Univariate/expandedMU, coverageInterval -> .../coverageIntervalMU, their
// list forms alike; inside a list's si:real the schema spells the wrapper
// "measurementUncertaintyUnivaraite"), and drops a signature with a
// warning, as it cannot verify after any change. Values are moved, never
// rewritten.
MigrationResult migrate_to_current_release(nlohmann::ordered_json tree);

}  // namespace calyra
