#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"

namespace calyra::testing {

// The published certificates kept with the tests (tests/data/certificates).
inline std::filesystem::path certificates_dir() { return std::filesystem::path(CALYRA_TEST_DATA) / "certificates"; }

// The publisher's schema files bundled with the programs, laid out by
// address (schemas/ at the top of the source tree).
inline std::filesystem::path bundled_schemas_dir() {
    return std::filesystem::path(CALYRA_TEST_DATA).parent_path().parent_path() / "schemas";
}

// The certificates of tests/data/certificates and the release each one names.
struct CorpusCertificate {
    const char* file;
    const char* version;
};
inline constexpr CorpusCertificate CORPUS_CERTIFICATES[] = {
    {"dcc_gp_temperature_typical_v12.xml", "3.1.1"},
    {"dcc_gp_temperature_simplified_v12.xml", "3.1.1"},
    {"dcc_gp_humidity_v1.0.xml", "3.1.2"},
};

// Lays the bundled schemas of one DCC release of the 3.1 series into
// `folder` the way the schema cache keeps them: "dcc.xsd" and the D-SI
// schema it imports, with the import pointing at the local copy. Returns
// the path of dcc.xsd. The bundle itself is only read.
inline std::filesystem::path lay_corpus_release(const std::filesystem::path& folder, const std::string& version) {
    const auto bundle = bundled_schemas_dir();
    const std::string si_address = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    std::filesystem::create_directories(folder);
    auto si_copy = folder / "SI_Format.xsd";
    std::filesystem::copy_file(bundle / "ptb.de/si/v2.1.0/SI_Format.xsd", si_copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::string main = read_file(bundle / "ptb.de/dcc" / ("v" + version) / "dcc.xsd");
    for (auto at = main.find(si_address); at != std::string::npos; at = main.find(si_address, at))
        main.replace(at, si_address.size(), si_copy.string());
    auto main_copy = folder / "dcc.xsd";
    std::ofstream(main_copy, std::ios::binary) << main;
    return main_copy;
}

}  // namespace calyra::testing
