#pragma once

// Releases laid into the cache root for the schema tests, the way the cache
// writes them.

#include <filesystem>
#include <fstream>
#include <string>

#include "calyra/cache.h"
#include "common/temp_dir.h"

namespace calyra::testing {

inline const std::string kFixtureData = std::string(CALYRA_TEST_DATA) + "/schema/";

// The fixture schema pair as release `version` in the cache: dcc.xsd with
// its import rewritten to the local copy of si.xsd.
inline std::filesystem::path lay_fixture_release(const std::string& version) {
    auto folder = cache_dir_path() / version;
    std::filesystem::create_directories(folder);
    auto si = folder / "si.xsd";
    std::filesystem::copy_file(kFixtureData + "si.xsd", si, std::filesystem::copy_options::overwrite_existing);
    std::string main = read_file(kFixtureData + "cert.xsd");
    const std::string location = "schemaLocation=\"si.xsd\"";
    main.replace(main.find(location), location.size(), "schemaLocation=\"" + si.string() + "\"");
    std::ofstream(folder / "dcc.xsd", std::ios::binary) << main;
    return folder / "dcc.xsd";
}

}  // namespace calyra::testing
