// libFuzzer target: every command, run in-process on any argument list,
// ends with an exit status and its messages, never a crash, hang or leak.
// The input is a command selector byte and the argument words, separated
// by NUL bytes. Everything runs inside one temporary folder: words cannot
// name a path outside it, the cache lives in it, and schema fetches go to
// a closed port on this machine. The target makes that folder the working
// folder, so the folders given to libFuzzer must be absolute paths.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/cache_command.h"
#include "cli/convert_commands.h"
#include "cli/dsi_unit_command.h"
#include "cli/shell.h"
#include "cli/validate_command.h"
#include "support/diagnostics.h"

namespace {

namespace fs = std::filesystem;
using calyra::cli::Arguments;

// A word that names nothing outside the working folder: no separators, and
// no name made of dots only ("..").
std::string confined(std::string word) {
    for (char& c : word)
        if (c == '/') c = '_';
    if (!word.empty() && word.find_first_not_of('.') == std::string::npos) word.insert(0, "x");
    return word;
}

Arguments words_of(std::string_view text) {
    Arguments words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(confined(std::string(text.substr(start, end - start))));
        start = end + 1;
    }
    return words;
}

// The folder every run works in, made once under TMPDIR (libFuzzer ends
// without running exit handlers: scripts/fuzz removes it), with a small
// certificate and its JSON form for the words to name.
const fs::path& work_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "command-line-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        fs::path made(pattern);
        fs::current_path(made);
        ::setenv("XDG_CACHE_HOME", (made / "cache").c_str(), 1);
        ::setenv("CALYRA_DCC_RELEASE_URL", "http://127.0.0.1:9/{version}/dcc.xsd", 1);
        ::setenv("CALYRA_SCHEMA_LOCATIONS", "none", 1);
        ::setenv("CALYRA_HTTP_TIMEOUT", "2", 1);
        return made;
    }();
    return folder;
}

// Files the last run made are removed, the seeds written again.
void reset_folder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    std::ofstream("c.xml") << "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" "
                              "schemaVersion=\"3.3.0\"><dcc:administrativeData/></dcc:digitalCalibrationCertificate>";
    std::ofstream("c.json") << R"({"dcc:digitalCalibrationCertificate": {"@schemaVersion": "3.3.0"}})";
    fs::create_directory("cache");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path& folder = work_folder();
    reset_folder(folder);
    calyra::diagnostics::Capture capture;  // keeps stderr quiet

    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::ostringstream out, err;
    calyra::cli::Streams streams{in, out, err};
    const Arguments words = words_of(text);
    int status = 0;
    switch (data[0] % 6) {
        case 0: status = calyra::cli::run_command(calyra::cli::validate_dcc_file, words, streams); break;
        case 1: status = calyra::cli::run_command(calyra::cli::dcc_to_json, words, streams); break;
        case 2: status = calyra::cli::run_command(calyra::cli::json_to_dcc, words, streams); break;
        case 3: status = calyra::cli::run_command(calyra::cli::cache_files, words, streams); break;
        case 4: status = calyra::cli::run_dsi_unit(words, streams); break;
        default: {
            // Shell lines: one per NUL-separated word, confined the same way.
            std::string lines;
            for (const auto& word : words) lines += word + "\n";
            std::istringstream script(lines);
            calyra::cli::StreamLineReader reader(script);
            status = calyra::cli::run_shell(reader, {script, out, err});
        }
    }
    if (status < 0 || status > 2) __builtin_trap();
    if (fs::current_path() != folder) __builtin_trap();
    return 0;
}
