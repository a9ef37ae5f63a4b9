// libFuzzer target: a kept grammar file that is authenticated (valid MAC,
// header matching) but whose serialised grammars are forged is loaded, or
// refused and compiled again, and then validates a certificate: never a
// crash, a hang or unbounded memory.
//
// The input is a list of edits to the grammars the fixture schema really
// compiles to, each five bytes: an operation, an offset (three bytes, taken
// modulo the size) and a value: set one byte; set the eight bytes there
// (stored lengths, counts and references are that wide) to a small number;
// or to a huge one. So every input is a forgery of a real file, however
// the fuzzer found it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "calyra/errors.h"
#include "xsd/grammar_file.h"
#include "xsd/grammar_key.h"
#include "xsd/grammar_store.h"
#include "xsd/schema_processor.h"

namespace {

namespace fs = std::filesystem;
using namespace calyra::xsd;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A per-user cache and state in a fresh temporary folder, holding the
// fixture schema as a release, and its genuine kept grammars.
struct Setup {
    Setup() {
        std::string pattern = (fs::temp_directory_path() / "calyra-grammar-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        const fs::path release = home / "Calyra" / "9.0.0";
        fs::create_directories(release);
        for (const char* name : {"cert.xsd", "si.xsd"}) fs::copy_file(fs::path(CALYRA_FUZZ_SCHEMA) / name, release / name);
        sources = {(release / "cert.xsd").string()};
        document = read_all(fs::path(CALYRA_FUZZ_SCHEMA) / "cert_valid.xml");
        { SchemaProcessor compile(sources); }
        for (const auto& entry : fs::directory_iterator(grammar_store_root() / "9.0.0")) kept = entry.path();
        key = *detail::user_grammar_key();
        const std::string text = read_all(kept);
        const detail::GrammarFile genuine = *detail::authenticated_grammar_file(text, key);
        payload = std::string(genuine.payload);
        header = genuine.header;
        std::ofstream("/tmp/payload.bin", std::ios::binary) << payload;
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    fs::path home, kept;
    std::vector<std::string> sources;
    std::string document, payload;
    detail::GrammarKey key{};
    detail::GrammarHeader header;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

std::string forged(const std::string& genuine, const std::uint8_t* data, std::size_t size) {
    std::string payload = genuine;
    for (std::size_t i = 0; i + 5 <= size && !payload.empty(); i += 5) {
        const std::uint8_t operation = data[i] % 3;
        std::size_t at = (data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16) % payload.size();
        const std::uint8_t value = data[i + 4];
        if (operation == 0) {
            payload[at] = static_cast<char>(value);
            continue;
        }
        at -= at % 8;  // the engine's numbers are aligned
        if (at + 8 > payload.size()) continue;
        const std::uint64_t number = operation == 1 ? value : (std::uint64_t{value} << 32 | value) << 8;
        std::memcpy(payload.data() + at, &number, 8);
    }
    return payload;
}

}  // namespace

// Xerces lists the entries of its hash tables in an order its string hash
// decides, and keys that hash at random per process: so the genuine file,
// and with it every forgery, would differ from run to run, and a finding
// would not reproduce. This target gives every caller the same bytes.
extern "C" int getentropy(void* buffer, std::size_t length) {
    std::memset(buffer, 0x5a, length);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& fixed = setup();
    const std::string payload = forged(fixed.payload, data, size);
    std::ofstream(fixed.kept, std::ios::binary | std::ios::trunc)
        << detail::compose_grammar_file(fixed.header, payload, fixed.key);
    try {
        SchemaProcessor processor(fixed.sources);
        (void)processor.validation_issues(fixed.document);
        (void)processor.model();
    } catch (const calyra::Error&) {
        // A schema that cannot be used is refused with a message.
    }
    return 0;
}
