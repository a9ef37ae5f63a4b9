// The cost of the good-practice rules next to the full check (schema and
// content) of the same certificate, measured in the same run: for each file,
// every iteration runs the full check, then the rules on the tree the
// content checks read (what `-m all` costs when both share one reading),
// then the rules reading the document on their own.
//
//   CALYRA_CORPUS=/path/to/corpus build/bench/bench-practice [benchmark flags] [more certificates]
//
// bench/practice_bench.sh adds a 50 MB certificate. Times are processor
// time of the thread (on a shared machine elapsed time mostly measures the
// neighbours); the counters give them in milliseconds and the rules' share
// as a percentage of the full check.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "calyra/cache.h"
#include "calyra/content_validation.h"
#include "calyra/dcc_schema.h"
#include "calyra/practice_rules.h"
#include "xml/schemaless_reader.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path corpus() {
    const char* folder = std::getenv("CALYRA_CORPUS");
    if (!folder || !*folder) {
        std::cerr << "Set CALYRA_CORPUS to the corpus folder.\n";
        std::exit(2);
    }
    return folder;
}

// Lays a corpus release into the cache root the way the cache writes it.
void lay_release(const std::string& version) {
    const fs::path folder = calyra::cache_dir_path() / version;
    fs::create_directories(folder);
    fs::copy_file(corpus() / "schemas/si/2.1.0/SI_Format.xsd", folder / "SI_Format.xsd",
                  fs::copy_options::overwrite_existing);
    std::string main = read_file(corpus() / "schemas/dcc" / version / "dcc.xsd");
    const std::string address = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    main.replace(main.find(address), address.size(), (folder / "SI_Format.xsd").string());
    std::ofstream(folder / "dcc.xsd", std::ios::binary) << main;
}

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What dcc-validate -m full does: schema findings, then content findings.
std::size_t full_check(calyra::DccSchema& schema, const calyra::DccSourceContent& source) {
    return schema.validate_dcc_records(source).size() + calyra::validate_dcc_content_records(source).size();
}

void all_over_full(benchmark::State& state, const fs::path& file) {
    const calyra::DccSourceContent source(file);
    calyra::DccSchema schema(*source.get_schema_version());
    full_check(schema, source);  // the first validation merges the document's prefixes

    calyra::xml::ElementPositions positions;
    const nlohmann::ordered_json tree = calyra::xml::read_schemaless(source.content(), &positions);

    double full = 0, shared = 0, reading = 0;
    std::size_t findings = 0;
    for (auto _ : state) {
        double start = thread_seconds();
        benchmark::DoNotOptimize(full_check(schema, source));
        double after_full = thread_seconds();
        findings = calyra::check_practice(tree, positions, source.content()).size();
        double after_shared = thread_seconds();
        benchmark::DoNotOptimize(calyra::check_practice(source));
        double after_reading = thread_seconds();
        full += after_full - start;
        shared += after_shared - after_full;
        reading += after_reading - after_shared;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["full_ms"] = full / runs * 1e3;
    state.counters["practice_ms"] = shared / runs * 1e3;
    state.counters["practice_reading_ms"] = reading / runs * 1e3;
    state.counters["extra_%"] = shared / full * 100;
    state.counters["extra_reading_%"] = reading / full * 100;
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["MB"] = static_cast<double>(source.content().size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const auto home = fs::temp_directory_path() / ("calyra-practice-bench-" + std::to_string(::getpid()));
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    lay_release("3.1.1");
    lay_release("3.1.2");
    benchmark::Initialize(&argc, argv);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus() / "dcc")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    for (const auto& file : files) {
        auto* bench = benchmark::RegisterBenchmark(("all_over_full/" + file.filename().string()).c_str(),
                                                   [file](benchmark::State& state) { all_over_full(state, file); });
        bench->Unit(benchmark::kMillisecond);
        if (fs::file_size(file) > 10'000'000) bench->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(home);
}
