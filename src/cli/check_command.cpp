#include "cli/check_command.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <sstream>
#include <thread>

#include "calyra/cache.h"
#include "cli/check_file.h"
#include "cli/check_format.h"
#include "cli/check_inputs.h"
#include "cli/check_pipeline.h"
#include "cli/check_progress.h"
#include "cli/check_schemas.h"
#include "cli/command.h"
#include "cli/one_shot.h"
#include "cli/option_parser.h"
#include "support/atomic_file.h"
#include "support/diagnostics.h"
#include "support/errors.h"

namespace calyra::cli {

namespace {

constexpr std::size_t MAX_JOBS = 1024;

std::size_t processors() { return std::max(1u, std::thread::hardware_concurrency()); }

OptionParser check_parser() {
    OptionParser parser("dcc-check",
                        "Checks DCC files against the XSD of their release and against their content rules, "
                        "several files at a time, and reports every finding with its file, line and column. "
                        "Exit status: 0 when no file has findings, 1 when some do, 2 on a usage error.");
    parser.add_positional("path", "DCC file to check, or folder searched recursively for '*.xml' files.",
                          Presence::one_or_more);
    parser.add_option({"-m", "--mode"},
                      "Validation mode for the DCCs: check either only the schema rules, or whether the contents "
                      "are correct, or all rules together. Default: full",
                      {.default_value = "full", .choices = {"schema", "content", "full"}});
    parser.add_option({"-v", "--version"},
                      "Specific version of the XSD for every file. By default each file is checked against the "
                      "release named by its schemaVersion attribute.");
    parser.add_flag({"--ignore-cache"}, "When provided, any cache file related to the XSD version is ignored.");
    parser.add_option({"-j", "--jobs"},
                      "Number of files checked at the same time. Default: the number of processors (" +
                          std::to_string(processors()) + ").",
                      {.metavar = "N"});
    parser.add_option({"-f", "--format"},
                      "Output format: 'text' prints one line per finding, FILE:LINE:COLUMN: [Element '<path>'] -> "
                      "<reason>; 'jsonl' one JSON object per finding and per file; 'sarif' one SARIF 2.1.0 log. "
                      "Default: text",
                      {.default_value = "text", .choices = {"text", "jsonl", "sarif"}});
    parser.add_option({"-o", "--output"},
                      "Path to an output file, written once every file is checked. Default: standard output.",
                      {.metavar = "FILE"});
    return parser;
}

[[noreturn]] void usage_error(const OptionParser& parser, const std::string& what) {
    std::cout.flush();
    std::cerr << parser.usage() << parser.program() << ": error: " << what << '\n' << std::flush;
    throw ParserExit{2};
}

std::size_t jobs_of(const OptionParser& parser, const ParsedArguments& args) {
    if (!args.given("jobs")) return processors();
    const std::string text = args.value("jobs");
    std::size_t jobs = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > MAX_JOBS)
        usage_error(parser, "argument -j/--jobs: expected a whole number from 1 to " + std::to_string(MAX_JOBS) +
                                ", got '" + text + "'");
    return jobs;
}

CheckSettings settings_of(const OptionParser& parser, const ParsedArguments& args) {
    const std::string mode = args.value("mode");
    CheckSettings settings{mode != "content", mode != "schema", args.value("version")};
    if (!settings.version.empty()) {
        try {
            CacheManager check_version(settings.version);
        } catch (const ValueError& failure) {
            usage_error(parser, std::string("argument -v/--version: ") + failure.what());
        }
    }
    return settings;
}

std::unique_ptr<ReportWriter> writer_for(const std::string& format) {
    if (format == "jsonl") return jsonl_writer();
    if (format == "sarif") return sarif_writer();
    return text_writer();
}

// Process-wide state is settled before any worker starts: the diagnostics
// channel is silenced (the units check would do so at its first unit, and
// the unit library's notices only repeat findings). The XML readers set
// themselves up on first use, from whichever worker comes first.
void settle_shared_state(const CheckSettings& settings) {
    if (!settings.check_content) return;
    diagnostics::silence_all();
}

}  // namespace

std::size_t check_dcc_files(const std::vector<std::string>& args) {
    const OptionParser parser = check_parser();
    const ParsedArguments parsed = parser.parse(command_words(args));
    const CheckSettings settings = settings_of(parser, parsed);
    const std::size_t jobs = jobs_of(parser, parsed);
    const std::string output = parsed.value("output");

    const std::vector<CheckInput> inputs = expand_paths(parsed.values("path"));
    const std::size_t workers = std::max<std::size_t>(1, std::min(jobs, inputs.size()));
    settle_shared_state(settings);
    CheckSchemas schemas(parsed.given("ignore_cache"), workers);
    std::unique_ptr<ReportWriter> writer = writer_for(parsed.value("format"));
    std::ostringstream kept;  // the output file's text
    std::ostream& out = output.empty() ? std::cout : kept;
    CheckProgress progress(inputs.size());

    std::size_t done = 0, findings = 0;
    writer->start(out);
    run_checks(
        inputs.size(), workers,
        [&](std::size_t i) { return prepare_check(inputs[i], settings, schemas); },
        [&](FileReport&& report) {
            if (output.empty() && !report.findings.empty()) progress.hide();
            writer->add(out, report);
            out.flush();
            findings += report.findings.size();
            progress.update(++done, findings);
        });
    writer->finish(out);
    progress.hide();
    if (!output.empty()) write_file_atomically(output, kept.str());
    return findings;
}

namespace {

bool findings_found = false;

void check_for_exit_status(const std::vector<std::string>& args) { findings_found = check_dcc_files(args) > 0; }

}  // namespace

int dcc_check_main(int argc, char** argv) {
    int status = run_one_shot(check_for_exit_status, argc, argv);
    return status == 0 && findings_found ? 1 : status;
}

}  // namespace calyra::cli
