#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::cli {

// What a finding of dcc-check is about: a schema rule, a content rule, or a
// file that could not be checked (unreadable, not well-formed, no release,
// no schema).
enum class FindingKind { schema, content, error };

// "schema", "content" or "error".
std::string_view kind_name(FindingKind kind);

// One finding in one file. Line and column are 1-based; 0 where the
// finding has no place in the file.
struct CheckFinding {
    FindingKind kind;
    std::string path;  // element path; empty for errors
    std::string reason;
    std::size_t line = 0;
    std::size_t column = 0;

    // "[Element '{path}'] -> {reason}", or the reason alone for an error.
    std::string message() const;
};

// Everything dcc-check found in one file.
struct FileReport {
    std::string file;                    // as given, or found below a given folder
    std::optional<std::string> release;  // the release it was validated against
    std::vector<CheckFinding> findings;

    std::size_t count(FindingKind kind) const;
};

}  // namespace calyra::cli
