#pragma once

#include <filesystem>
#include <string>

#include "common/temp_dir.h"

namespace calyra::testing {

// The certificates of the corpus and the release each one names.
struct CorpusCertificate {
    const char* file;
    const char* version;
};
inline constexpr CorpusCertificate CORPUS_CERTIFICATES[] = {
    {"dcc_gp_temperature_typical_v12.xml", "3.1.1"},
    {"dcc_gp_temperature_simplified_v12.xml", "3.1.1"},
    {"dcc_gp_humidity_v1.0.xml", "3.1.2"},
};

// Lays the corpus schemas of one DCC release into `folder` the way the
// schema cache keeps them: "dcc.xsd" and the D-SI schema it imports, with
// the import pointing at the local copy. Returns the path of dcc.xsd. The
// corpus itself is only read.
inline std::filesystem::path lay_corpus_release(const std::filesystem::path& folder, const std::string& version) {
    const auto corpus = corpus_dir() / "schemas";
    const std::string si_address = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    std::filesystem::create_directories(folder);
    auto si_copy = folder / "SI_Format.xsd";
    std::filesystem::copy_file(corpus / "si/2.1.0/SI_Format.xsd", si_copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::string main = read_file(corpus / "dcc" / version / "dcc.xsd");
    for (auto at = main.find(si_address); at != std::string::npos; at = main.find(si_address, at))
        main.replace(at, si_address.size(), si_copy.string());
    auto main_copy = folder / "dcc.xsd";
    std::ofstream(main_copy, std::ios::binary) << main;
    return main_copy;
}

}  // namespace calyra::testing
