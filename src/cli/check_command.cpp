#include "cli/check_command.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "calyra/cache.h"
#include "calyra/checker.h"
#include "calyra/signatures.h"
#include "calyra/finding_format.h"
#include "cli/check_format.h"
#include "cli/check_inputs.h"
#include "cli/check_progress.h"
#include "cli/command.h"
#include "cli/option_parser.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"

namespace calyra::cli {

namespace {

// The largest -j accepted, and the most workers that ever run: each holds
// its own compiled schemas, so beyond the processors more of them only add
// memory.
constexpr std::size_t MAX_JOBS = 1024;
constexpr std::size_t MAX_WORKERS = 64;

constexpr int FINDINGS = 1;
constexpr int USAGE = 2;
constexpr int NOT_CHECKED = 3;

std::size_t processors() { return std::max(1u, std::thread::hardware_concurrency()); }

OptionParser check_parser() {
    OptionParser parser(
        "dcc-check",
        "Checks DCC files against the XSD of their release, against their content rules and against the "
        "good-practice rules, several files at a time, and reports every finding with its file, line and "
        "column. In the text format a last line on standard error counts the files, the findings by severity "
        "and the files that could not be checked. Exit status: 0 when no file has a finding of severity error "
        "(warnings and notes alone, like a compiler's, give 0), 1 when some file does, 2 on a usage error, 3 "
        "when some file could not be checked (unreadable, empty, not well-formed, no release or no schema) or "
        "the output could not be written.");
    parser.add_positional("path",
                          "DCC file to check, or folder searched recursively for '*.xml' files (any case); in a "
                          "folder only regular files are read.",
                          Presence::one_or_more);
    parser.add_option({"-m", "--mode"},
                      "Validation mode for the DCCs: check either only the schema rules, or whether the contents "
                      "are correct, or the schema and content rules together ('full'), or only the good-practice "
                      "rules ('practice'), or 'full' and the good-practice rules ('all'). Default: all",
                      {.default_value = "all", .choices = {"schema", "content", "full", "practice", "all"}});
    parser.add_option({"-v", "--version"},
                      "Specific version of the XSD for every file. By default each file is checked against the "
                      "release named by its schemaVersion attribute.");
    parser.add_flag({"--ignore-cache"}, "When provided, any cache file related to the XSD version is ignored.");
    parser.add_option({"-j", "--jobs"},
                      "Number of files checked at the same time, at most " + std::to_string(MAX_WORKERS) +
                          " and at most the number of files. Default: the number of processors of the machine "
                          "it runs on.",
                      {.metavar = "N"});
    parser.add_option({"-f", "--format"},
                      "Output format: 'text' prints one line per finding, FILE:LINE:COLUMN: error[schema]: "
                      "[Element '<path>'] -> <reason>; 'jsonl' one JSON object per finding and per file; 'sarif' "
                      "one SARIF 2.1.0 log. Default: text",
                      {.default_value = "text", .choices = {"text", "jsonl", "sarif"}});
    parser.add_option({"-o", "--output"},
                      "Path to an output file, written once every file is checked, as the other programs write "
                      "their outputs; '-' is standard output. Default: standard output.",
                      {.metavar = "FILE"});
    parser.add_option({"--trust"},
                      "Also verify the XML signatures of every file, trusting the PEM certificates of FILE (or of "
                      "every file of the folder DIR) as roots: each signature that is not valid and trusted is an "
                      "error of kind 'signature', what the verifier notes of a valid one a warning or note; a file "
                      "of release 3.2.0 or later without a signature is an error 'not signed' (earlier releases: a "
                      "note). Without it no signature is looked at.",
                      {.metavar = "FILE|DIR"});
    parser.add_flag({"--allow-weak"}, "With --trust: accept SHA-1 and MD5 digests and signatures, and signers' certificates "
                                      "signed with them or with short keys.");
    return parser;
}

// A usage error found after parsing, reported the way the parser reports its own.
struct UsageError {
    std::string what;
};

std::size_t jobs_of(const ParsedArguments& args) {
    if (!args.given("jobs")) return processors();
    const std::string text = args.value("jobs");
    std::size_t jobs = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > MAX_JOBS)
        throw UsageError{"argument -j/--jobs: expected a whole number from 1 to " + std::to_string(MAX_JOBS) +
                         ", got '" + printable(text) + "'"};
    return jobs;
}

CheckOptions options_of(const ParsedArguments& args, const std::optional<TrustStore>& trust) {
    CheckOptions options;
    options.mode = *check_mode_named(args.value("mode"));  // the parser took only mode words
    options.mode.signature = trust.has_value();
    options.release = args.value("version");
    options.trust = trust ? &*trust : nullptr;
    options.allow_weak = args.given("allow_weak");
    options.release_setting = "-v";
    if (!options.release.empty()) {
        try {
            CacheManager check_version(options.release);
        } catch (const ValueError& failure) {
            throw UsageError{std::string("argument -v/--version: ") + failure.what()};
        }
    }
    return options;
}

// The trust anchors of --trust, loaded once for the whole run; absent
// without it, and then no signature is verified.
std::optional<TrustStore> anchors_of(const ParsedArguments& args) {
    if (!args.given("trust")) {
        if (args.given("allow_weak")) throw UsageError{"argument --allow-weak: only with --trust"};
        return std::nullopt;
    }
    try {
        return TrustStore::load(args.value("trust"));
    } catch (const Error& failure) {
        throw UsageError{"argument --trust: " + printable(failure.what())};
    }
}

std::unique_ptr<ReportWriter> writer_for(const std::string& format, const CheckMode& mode) {
    if (format == "jsonl") return jsonl_writer();
    if (format == "sarif") return sarif_writer(mode.practice, mode.signature);
    return text_writer();
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + printable(path);
    return text;
}

// An output file is refused before anything is written when it is one of
// the files to check (it would be replaced by the report) or a folder.
void check_output(const std::string& output, const std::vector<CheckInput>& inputs) {
    std::error_code error;
    if (std::filesystem::is_directory(output, error))
        throw UsageError{"argument -o/--output: '" + printable(output) + "' is a folder"};
    for (const auto& input : inputs) {
        if (input.failure) continue;
        try {
            refuse_output_onto_input(input.file, output);
        } catch (const ValueError& failure) {
            throw UsageError{printable(failure.what())};
        }
    }
}

std::string counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What a run found, for its summary line and exit status.
struct Tally {
    std::size_t files = 0;
    std::size_t not_checked = 0;
    std::size_t by_severity[3] = {0, 0, 0};

    void add(const Report& check) {
        ++files;
        if (!check.checked()) ++not_checked;
        for (const auto& finding : check.findings) ++by_severity[static_cast<int>(finding.severity)];
    }
    std::size_t findings() const { return by_severity[0] + by_severity[1] + by_severity[2]; }

    // "3 files: 2 errors, 0 warnings, 0 notes; 1 file not checked"
    std::string line() const {
        std::string text = counted(files, "file") + ": " + counted(by_severity[0], "error") + ", " +
                           counted(by_severity[1], "warning") + ", " + counted(by_severity[2], "note");
        if (not_checked > 0) text += "; " + counted(not_checked, "file") + " not checked";
        return text;
    }

    // Warnings and notes alone leave the status 0, as a compiler's do.
    int status() const {
        if (not_checked > 0) return NOT_CHECKED;
        return by_severity[static_cast<int>(Severity::error)] > 0 ? FINDINGS : 0;
    }
};

// The progress line is drawn only on a terminal: when the command writes
// to the process's own standard error and that is one.
bool err_is_terminal(const std::ostream& err) { return &err == &std::cerr && isatty(STDERR_FILENO) == 1; }

int check(const ParsedArguments& parsed, Streams streams) {
    const std::optional<TrustStore> trust = anchors_of(parsed);
    const CheckOptions options = options_of(parsed, trust);
    const std::size_t jobs = jobs_of(parsed);
    const std::string format = parsed.value("format");
    const std::string output = parsed.value("output");
    const bool to_out = output.empty() || output == "-";

    const std::vector<CheckInput> inputs = expand_paths(parsed.values("path"));
    if (inputs.empty()) throw UsageError{"no DCC files found in " + joined(parsed.values("path"))};
    if (!to_out) check_output(output, inputs);

    const std::size_t workers = std::min({jobs, inputs.size(), MAX_WORKERS});
    if (jobs > processors())
        streams.err << "dcc-check: note: -j " << jobs << " is more than the " << processors()
                    << " processors; more workers add memory, not speed (" << workers << " will run)\n";

    Checker checker({.workers = workers, .ignore_cache = parsed.given("ignore_cache")});
    std::unique_ptr<ReportWriter> writer = writer_for(format, options.mode);
    std::ostringstream kept;  // the output file's text
    std::ostream& out = to_out ? streams.out : kept;
    CheckProgress progress(inputs.size(), streams.err, err_is_terminal(streams.err));
    Tally tally;

    std::vector<FileToCheck> files;
    for (const auto& input : inputs) files.push_back({input.file, input.failure});
    writer->start(out);
    checker.check_many(files, options, [&](Report&& check) {
        if (to_out && !check.findings.empty()) progress.hide();
        writer->add(out, check);
        out.flush();
        tally.add(check);
        progress.update(tally.files, tally.findings());
    });
    writer->finish(out);
    out.flush();
    progress.hide();
    if (!to_out) write_output_file(output, kept.str());
    if (format == "text") streams.err << tally.line() << '\n';
    return tally.status();
}

// Reading a document frees its memory at the top of the heap. The C library
// would give that back to the system after each document and take it again
// for the next, a page fault for every 4 KB: a run spent as long on that as
// on validating. A few megabytes of headroom kept at the top end the churn;
// only pages in use count towards the memory a run holds.
void keep_heap_headroom() {
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

}  // namespace

int check_dcc_files(const Arguments& arguments, Streams streams) {
    const OptionParser parser = check_parser();
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    try {
        return check(*parsed, streams);
    } catch (const UsageError& failure) {
        streams.out.flush();
        streams.err << parser.usage() << "dcc-check: error: " << failure.what << '\n';
        return USAGE;
    } catch (const std::exception& failure) {
        streams.out.flush();
        streams.err << printable(failure.what()) << '\n';
        return NOT_CHECKED;
    }
}

int dcc_check_main(int argc, char** argv) {
    keep_heap_headroom();
    prepare_cache_dir();  // a failure only matters once a schema is needed
    const Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
    return run_command(check_dcc_files, arguments, {std::cin, std::cout, std::cerr});
}

}  // namespace calyra::cli
