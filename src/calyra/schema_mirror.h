#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace calyra {

// A folder laid out like the publishers' web sites, holding schema files
// at their addresses without the scheme: `https://ptb.de/dcc/v3.1.1/dcc.xsd`
// is `ptb.de/dcc/v3.1.1/dcc.xsd` below it (http and https alike). The
// programs carry such a folder with the publisher's files of the releases
// they know; air-gapped sites may keep their own. A file `MANIFEST` in it,
// when present, lists the files it offers ("address<TAB>path<TAB>sha256"
// per line, '#' lines are comments); only those are then taken from it.
class SchemaMirror {
public:
    explicit SchemaMirror(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Whether the mirror offers the file at `address`.
    bool has(std::string_view address) const;

    // The bytes of the file at `address`, absent when the mirror does not
    // offer it or it cannot be read. Bounded like fetched bodies (a larger
    // file throws RuntimeError naming it).
    std::optional<std::string> read(std::string_view address) const;

private:
    std::optional<std::filesystem::path> file_of(std::string_view address) const;

    std::filesystem::path folder_;
    std::optional<std::set<std::string, std::less<>>> listed_;
};

// The mirror in force: the folder CALYRA_SCHEMA_MIRROR names when it is
// set, else the schemas installed with the programs (share/calyra/schemas
// beside their bin folder), else those of the source tree they were built
// from. Absent when none of these holds a MANIFEST (a folder named by the
// variable needs none).
std::optional<SchemaMirror> schema_mirror();

}  // namespace calyra
