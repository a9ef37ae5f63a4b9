// Whole-process timing and peak memory of dcc2json and json2dcc on the corpus
// certificates and on larger generated ones (bench-make-large-dcc), next to
// xmllint on the same files (plain parse and schema validation) measured in
// the same run. Times are medians of the repetitions.
//
//   build/bench/bench-convert [corpus-folder] [repetitions]
//
// The corpus folder defaults to $CALYRA_CORPUS; the build folder must hold
// dcc2json, json2dcc and bench/bench-make-large-dcc (-DCALYRA_BUILD_BENCH=ON). Schemas
// are laid into a temporary cache, so nothing is fetched.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Figures of one process from run_once, or the summary from measure, where the three fields may
// come from different repetitions.
struct Run {
    double seconds;  // wall clock
    double cpu;      // user + system time, less disturbed by other load
    long peak_kib;
};

double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs a program quietly in `folder`; exits the benchmark if it fails.
Run run_once(const std::vector<std::string>& command, const fs::path& folder) {
    std::fflush(stdout);  // the child must not write our pending output again
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit so that it does not flush stdio buffers copied from the
        // parent or run its exit handlers. Status 127 then reaches the parent as a failed run.
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv;
        // execvp wants non-const pointers. They point into the strings of `command`, which outlive
        // the call, and the list must end with a null pointer.
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // A name without a slash, such as xmllint, is looked up in PATH; the built programs come
        // with their folder. The call returns only if it failed.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, so the peak of an earlier, larger run cannot leak
    // into this one.
    wait4(child, &status, 0, &usage);
    // The wall time includes fork and exec, since the clock started before them.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "failed: " << command[0] << " " << (command.size() > 1 ? command[1] : "") << "\n";
        std::exit(1);
    }
    return {seconds, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

// Median times and largest peak of several runs.
Run measure(const std::vector<std::string>& command, const fs::path& folder, int repetitions) {
    std::vector<double> walls, cpus;
    long peak = 0;
    for (int i = 0; i < repetitions; ++i) {
        Run run = run_once(command, folder);
        walls.push_back(run.seconds);
        cpus.push_back(run.cpu);
        peak = std::max(peak, run.peak_kib);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    // The middle of the sorted times: index 1 of 3, or the upper of the two middle ones (index 2)
    // of 4. Times and processor times are sorted separately. At least one repetition is needed for
    // the index to exist.
    return {walls[walls.size() / 2], cpus[cpus.size() / 2], peak};
}

// Lays one schema release out as <cache>/Calyra/<version>, with the import in dcc.xsd pointing at
// the SI_Format.xsd copied beside it.
void lay_release(const fs::path& corpus, const fs::path& cache, const std::string& version) {
    fs::path folder = cache / "Calyra" / version;
    fs::create_directories(folder);
    fs::copy_file(corpus / "schemas/si/2.1.0/SI_Format.xsd", folder / "SI_Format.xsd",
                  fs::copy_options::overwrite_existing);
    std::string main = read_file(corpus / "schemas/dcc" / version / "dcc.xsd");
    const std::string published = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    // Each search resumes where the path was just inserted. The loop ends because the local path
    // does not contain the published address.
    for (auto at = main.find(published); at != std::string::npos; at = main.find(published, at))
        main.replace(at, published.size(), (folder / "SI_Format.xsd").string());
    write_file(folder / "dcc.xsd", main);
}

// Takes the release from the first schemaVersion attribute by text search, without parsing the
// XML: schemaVersion="3.1.2" gives 3.1.2. The 15 skips the attribute name, the equals sign and the
// opening quote. Text without the attribute gives an empty string.
std::string release_of(const std::string& text) {
    auto at = text.find("schemaVersion=\"");
    if (at == std::string::npos) return "";
    at += 15;
    return text.substr(at, text.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
    const char* corpus_env = std::getenv("CALYRA_CORPUS");
    // A folder on the command line wins over the environment variable.
    fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(corpus_env ? corpus_env : "");
    int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    if (corpus.empty() || !fs::exists(corpus / "dcc")) {
        std::cerr << "usage: bench-convert <corpus-folder> [repetitions]\n";
        return 2;
    }
    const fs::path programs = CALYRA_BUILD_DIR;
    // The process id keeps the work folders of simultaneous benchmark runs apart.
    const fs::path work = fs::temp_directory_path() / ("calyra-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Must come before the first child is started, because children inherit the environment as it
    // is at fork. The last argument replaces a value already set.
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    // A certificate's release must be laid here, since the schema path given to xmllint below is
    // built from it.
    for (const char* version : {"3.1.1", "3.1.2"}) lay_release(corpus, work / "cache", version);

    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(corpus / "dcc"))
        if (entry.path().extension() == ".xml") inputs.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the rows comparable between runs. The
    // generated files are added afterwards and stay last, by size.
    std::sort(inputs.begin(), inputs.end());
    // Larger certificates from bench-make-large-dcc, the humidity certificate's
    // result tables repeated up to the given size.
    for (int megabytes : {1, 4, 16, 32}) {
        fs::path generated = work / ("generated_" + std::to_string(megabytes) + "mb.xml");
        run_once({(programs / "bench" / "bench-make-large-dcc").string(), (corpus / "dcc/dcc_gp_humidity_v1.0.xml").string(),
                  std::to_string(megabytes), generated.string()},
                 work);
        inputs.push_back(generated);
    }

    std::printf("CPU milliseconds (wall in brackets), ratios of CPU time to xmllint --noout, peak memory\n");
    std::printf("%-38s %8s | %17s %17s %17s %17s | %6s %6s %6s | %7s %7s %7s\n", "file", "KiB", "dcc2json",
                "json2dcc", "xmllint", "xmllint --schema", "d2j/xl", "j2d/xl", "xsd/xl", "d2j MiB", "j2d MiB",
                "xl MiB");
    for (const auto& input : inputs) {
        fs::path local = work / input.filename();
        // Generated files are already in the work folder, and copying a file onto itself would
        // fail.
        if (input != local) fs::copy_file(input, local, fs::copy_options::overwrite_existing);
        std::string stem = local.stem().string();
        std::string version = release_of(read_file(local));
        fs::path schema = work / "cache/Calyra" / version / "dcc.xsd";

        // Has to run before json2dcc, which reads the .json file this leaves in the work folder.
        // The _back name keeps the result apart from the certificate xmllint reads next.
        Run to_json = measure({(programs / "dcc2json").string(), local.filename().string()}, work, repetitions);
        Run to_xml = measure({(programs / "json2dcc").string(), stem + ".json", "-o", stem + "_back.xml"}, work,
                             repetitions);
        Run parse = measure({"xmllint", "--noout", local.string()}, work, repetitions);
        Run validate = measure({"xmllint", "--noout", "--schema", schema.string(), local.string()}, work, repetitions);
        // Processor and wall time in milliseconds, 17 characters wide to fit the %17s columns:
        // 0.0123 s of processor time prints as 12.3.
        auto cell = [](const Run& run) {
            char text[32];
            std::snprintf(text, sizeof text, "%7.1f (%7.1f)", run.cpu * 1e3, run.seconds * 1e3);
            return std::string(text);
        };
        // The widths repeat those of the heading, so change both together. Ratios divide by the
        // plain xmllint parse: 30 ms against 10 ms prints 3.00.
        std::printf("%-38s %8.1f | %17s %17s %17s %17s | %6.2f %6.2f %6.2f | %7.1f %7.1f %7.1f\n",
                    local.filename().c_str(), static_cast<double>(fs::file_size(local)) / 1024.0,
                    cell(to_json).c_str(), cell(to_xml).c_str(), cell(parse).c_str(), cell(validate).c_str(),
                    to_json.cpu / parse.cpu, to_xml.cpu / parse.cpu, validate.cpu / parse.cpu,
                    to_json.peak_kib / 1024.0, to_xml.peak_kib / 1024.0, parse.peak_kib / 1024.0);
    }
    fs::remove_all(work);
    return 0;
}
