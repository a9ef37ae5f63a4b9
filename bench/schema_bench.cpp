// In-process costs of the schema object on the corpus release 3.1.2:
// building it from a warm cache, validating a certificate, and listing
// every schema path of si:real.
//
//   CALYRA_CORPUS=/path/to/corpus build/bench/bench-schema

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "calyra/cache.h"
#include "calyra/dcc_schema.h"

namespace {

namespace fs = std::filesystem;

// An unreadable file yields an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An unset and an empty variable are treated alike: the program ends with status 2.
fs::path corpus() {
    const char* folder = std::getenv("CALYRA_CORPUS");
    if (!folder || !*folder) {
        std::cerr << "Set CALYRA_CORPUS to the corpus folder.\n";
        std::exit(2);
    }
    return folder;
}

// Lays release 3.1.2 into the cache root the way the cache writes it.
void lay_release() {
    // The cache root depends on the environment, so main sets XDG_CACHE_HOME before calling this.
    const fs::path folder = calyra::cache_dir_path() / "3.1.2";
    fs::create_directories(folder);
    fs::copy_file(corpus() / "schemas/si/2.1.0/SI_Format.xsd", folder / "SI_Format.xsd",
                  fs::copy_options::overwrite_existing);
    std::string main = read_file(corpus() / "schemas/dcc/3.1.2/dcc.xsd");
    const std::string address = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    // Points the first occurrence of the published address at the local copy. If the schema does
    // not contain the address, find returns npos and replace throws std::out_of_range.
    main.replace(main.find(address), address.size(), (folder / "SI_Format.xsd").string());
    std::ofstream(folder / "dcc.xsd", std::ios::binary) << main;
}

// Each iteration also destroys the schema, so the time covers construction and destruction.
void build_schema(benchmark::State& state) {
    for (auto _ : state) {
        calyra::DccSchema schema("3.1.2");
        benchmark::DoNotOptimize(&schema);
    }
}
BENCHMARK(build_schema)->Unit(benchmark::kMillisecond);

// Schema and text are prepared once, outside the loop, which leaves only validation in the timing.
void validate_certificate(benchmark::State& state) {
    calyra::DccSchema schema("3.1.2");
    const std::string text = read_file(corpus() / "dcc/dcc_gp_humidity_v1.0.xml");
    schema.validate_dcc(text);  // the first call merges the document's prefixes
    for (auto _ : state) benchmark::DoNotOptimize(schema.validate_dcc(text));
}
BENCHMARK(validate_certificate)->Unit(benchmark::kMillisecond);

// The count comes from the last iteration and is reported as the "paths" counter, which shows how
// much work the time stands for.
void all_paths_of_si_real(benchmark::State& state) {
    calyra::DccSchema schema("3.1.2");
    std::size_t count = 0;
    for (auto _ : state) count = schema.find_valid_xpaths("si:real").size();
    state.counters["paths"] = static_cast<double>(count);
}
BENCHMARK(all_paths_of_si_real)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto home = fs::temp_directory_path() / ("calyra-schema-bench-" + std::to_string(::getpid()));
    // Has to precede lay_release and the benchmarks, so that the files are written and read under
    // the same temporary root and the user's own cache stays untouched.
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    lay_release();
    // Takes the benchmark flags out of the arguments; the benchmarks themselves were registered
    // during static initialization.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The schemas must stay in place until the runs are over, because build_schema constructs from
    // them in every iteration.
    fs::remove_all(home);
}
