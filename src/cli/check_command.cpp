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
#include "calyra/document_check.h"
#include "calyra/finding_format.h"
#include "cli/check_format.h"
#include "cli/check_inputs.h"
#include "cli/check_pipeline.h"
#include "cli/check_progress.h"
#include "cli/command.h"
#include "cli/option_parser.h"
#include "signature/findings.h"
#include "signature/trust_anchors.h"
#include "support/atomic_file.h"
#include "support/errors.h"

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

CheckSettings settings_of(const ParsedArguments& args) {
    const std::string mode = args.value("mode");
    CheckSettings settings{mode == "schema" || mode == "full" || mode == "all",
                           mode == "content" || mode == "full" || mode == "all", args.value("version"),
                           mode == "practice" || mode == "all"};
    if (!settings.version.empty()) {
        try {
            CacheManager check_version(settings.version);
        } catch (const ValueError& failure) {
            throw UsageError{std::string("argument -v/--version: ") + failure.what()};
        }
    }
    return settings;
}

// The trust anchors of --trust, loaded once for the whole run; absent
// without it, and then no signature is verified.
std::optional<signature::TrustAnchors> anchors_of(const ParsedArguments& args) {
    if (!args.given("trust")) {
        if (args.given("allow_weak")) throw UsageError{"argument --allow-weak: only with --trust"};
        return std::nullopt;
    }
    try {
        return signature::TrustAnchors::load(args.value("trust"));
    } catch (const Error& failure) {
        throw UsageError{"argument --trust: " + printable(failure.what())};
    }
}

// The 1-based column, in characters, of the first start tag on `line` whose
// local name is that of the path's last step; 0 when there is none.
std::size_t start_tag_column(const std::string& text, std::size_t line, const std::string& path) {
    std::string name = path.substr(path.find_last_of("/:") + 1);
    name = name.substr(0, name.find('['));
    std::size_t start = 0;
    for (std::size_t i = 1; i < line; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return 0;
        ++start;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    for (std::size_t at = text.find('<', start); at < end; at = text.find('<', at + 1)) {
        const std::size_t name_end = std::min(text.find_first_of(" \t\r\n/>", at), text.size());
        const std::string_view tag(text.data() + at + 1, name_end - at - 1);
        const std::size_t colon = tag.find(':');
        if (tag.substr(colon == std::string_view::npos ? 0 : colon + 1) != name) continue;
        // Columns count characters: UTF-8 continuation bytes do not start one.
        return 1 + static_cast<std::size_t>(std::count_if(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                           text.begin() + static_cast<std::ptrdiff_t>(at),
                                                           [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    }
    return 0;
}

// The signature findings of each file's text, placed at their signature's
// start tag; a text the signature check cannot read is a file that could
// not be checked.
TextCheck signature_check(const signature::TrustAnchors& anchors, bool allow_weak) {
    return [&anchors, allow_weak](const std::string& text) {
        try {
            std::vector<Finding> findings = signature::signature_findings(text, {&anchors, allow_weak});
            for (auto& finding : findings)
                if (finding.column == 0 && finding.line > 0)
                    finding.column = start_tag_column(text, finding.line, finding.path);
            return findings;
        } catch (const Error& failure) {
            return std::vector<Finding>{make_finding(FindingKind::error, Severity::error,
                                                     std::string(kind_name(FindingKind::error)), "", failure.what())};
        }
    };
}

std::unique_ptr<ReportWriter> writer_for(const std::string& format, const CheckSettings& settings,
                                         bool signature_rule) {
    if (format == "jsonl") return jsonl_writer();
    if (format == "sarif") return sarif_writer(settings.check_practice, signature_rule);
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

    void add(const DocumentCheck& check) {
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
    const CheckSettings settings = settings_of(parsed);
    const std::size_t jobs = jobs_of(parsed);
    const std::optional<signature::TrustAnchors> anchors = anchors_of(parsed);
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

    prepare_shared_state(settings);
    SchemaVariants schemas(parsed.given("ignore_cache"), workers);
    std::unique_ptr<ReportWriter> writer = writer_for(format, settings, anchors.has_value());
    std::ostringstream kept;  // the output file's text
    std::ostream& out = to_out ? streams.out : kept;
    CheckProgress progress(inputs.size(), streams.err, err_is_terminal(streams.err));
    Tally tally;

    writer->start(out);
    run_checks(
        inputs.size(), workers,
        [&](std::size_t i) {
            if (inputs[i].failure) {
                PreparedDocument unreadable;
                unreadable.check = unchecked_document(inputs[i].file, *inputs[i].failure);
                return unreadable;
            }
            return prepare_document(inputs[i].file, settings, schemas);
        },
        [&](DocumentCheck&& check) {
            if (to_out && !check.findings.empty()) progress.hide();
            writer->add(out, check);
            out.flush();
            tally.add(check);
            progress.update(tally.files, tally.findings());
        },
        anchors ? signature_check(*anchors, parsed.given("allow_weak")) : TextCheck());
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
