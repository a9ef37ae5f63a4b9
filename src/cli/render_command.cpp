/*
 * Turns a command line into one rendered certificate page and an exit status. run_dcc_render()
 * parses the words into a Settings, answers help and version requests, loads the trust anchors and
 * passes both to render(). That function opens the document, sets up a checker if a mode asks for
 * one, renders the page and writes it before it extracts embedded files. Usage errors and
 * unreadable anchors end with status 2 before the certificate is opened; exceptions from render()
 * become status 1.
 */
#include "cli/render_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "calyra/cache.h"
#include "calyra/checker.h"
#include "calyra/rendering.h"
#include "calyra/signatures.h"
#include "calyra/version.h"
#include "cli/command.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/process_lifetime.h"

namespace calyra::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view USAGE =
    "Usage: dcc-render [-h] [--version] [-o OUT] [--lang LANG] [--extract DIR] [-m MODE] [--ignore-cache]\n"
    "                  [--trust TRUST] FILE\n";

// The raw string starts with a line break, which becomes the blank line between the usage and this
// text.
constexpr std::string_view HELP = R"help(
Renders a Digital Calibration Certificate as one self-contained HTML page.
The page shows the certificate's identity, laboratory, customer, items,
responsible persons and statements, every measurement result with its
methods, software and conditions, each list as a table (units as people read
them, expanded uncertainties with coverage factor and probability) with a
plot where its values run along a reference quantity, the files it carries,
and the state of each signature as dcc-verify finds it. It holds no script
and refers to nothing outside itself; browsers show and print it.

Arguments:
  FILE                the certificate (.xml)

Options:
  -h, --help          show this help and exit
  --version           show the program's version and exit
  -o, --output OUT    the page's path; "-" writes it to standard output.
                      Default: FILE's name with ".html" in the working folder
  --lang LANG         language of the texts (e.g. "en"). Default: the
                      certificate's first mandatory language; texts missing
                      in it fall back to its other languages in order
  --extract DIR       write the embedded files into DIR (created when
                      missing), under their names made safe; an existing
                      regular file of the same name is replaced, anything
                      else at that name is left alone
  -m, --mode MODE     check the certificate and show the findings on the
                      page, linked to the places they name: "none" (the
                      default), "schema", "content", "full" (both),
                      "practice" (the good-practice rules) or "all" (all
                      three)
  --ignore-cache      with -m schema, full or all, load the release's schema from
                      its published address instead of the cache
  --trust TRUST       PEM certificates to trust as roots of the signers'
                      certificate paths (a file, or every file of a
                      folder); without it signatures are checked but shown
                      untrusted

Exit status: 0 when the page was written (and, when checked, nothing was
found), 1 when the run failed, 2 on a usage error or trust anchors that
cannot be read, 3 when the page was written but the checks found something.
)help";

// The parser writes straight into these fields, so the initialisers are the defaults and an empty
// text means the option was not given.
struct Settings {
    std::string input;
    std::string output;
    std::string language;
    std::string extract;
    std::string mode = "none";
    bool ignore_cache = false;
    std::string trust;
};

// The page's default path: the input's name with ".html" instead of its
// extension, in the working folder.
std::string default_output(const std::string& input) {
    // Dropping the folders puts the page in the working folder: "in/cert.xml" gives "cert.html".
    fs::path name = fs::path(input).filename();
    // A path that ends in a slash has an empty file name, and "." and ".." name folders, so these
    // become "certificate.html".
    if (name.empty() || name == "." || name == "..") name = "certificate";
    name.replace_extension(".html");
    return name.string();
}

// Writes the files out; false when one of them could not be.
bool extract(const std::vector<CarriedFile>& files, const std::string& folder, std::ostream& report,
             std::ostream& err) {
    // A failure is remembered but does not end the loop, so the files after it are still reported.
    bool all_written = true;
    for (const auto& done : extract_files(files, folder)) {
        if (done.failure) {
            err << "dcc-render: the embedded file \"" << done.source_name << "\" was not written: " << *done.failure << '\n';
            all_written = false;
        } else {
            report << "File extracted to \"" << done.path.string() << "\"\n";
        }
    }
    return all_written;
}

int render(const Settings& settings, const TrustStore* trust, std::ostream& out, std::ostream& err) {
    const std::string output = settings.output.empty() ? default_output(settings.input) : settings.output;
    const bool to_stdout = output == "-";
    // Comes before the document is opened, so a refused path costs no rendering. Standard output
    // has no path to compare.
    if (!to_stdout) refuse_output_onto_input(settings.input, output);

    std::optional<Document> document;
    try {
        document = Document::open(settings.input);
    } catch (const RuntimeError&) {
        // Replaces the message with one that names the path as the user typed it. Other exception
        // types pass through to run_dcc_render() with their own text.
        throw RuntimeError("Cannot read the file \"" + settings.input + "\".");
    }
    RenderOptions options;
    options.language = settings.language;
    options.source_name = fs::path(settings.input).filename().string();
    options.trust = trust;
    // Declared outside the block because options.checker points at it until render_page() has
    // returned.
    std::optional<Checker> checker;
    if (settings.mode != "none") {
        options.checks = check_mode_named(settings.mode);
        // Modes without a schema part leave the cache folder alone.
        if (options.checks->schema) prepare_cache_dir();
        checker.emplace(Checker::Settings{.ignore_cache = settings.ignore_cache});
        options.checker = &*checker;
    }
    const Page page = calyra::render_page(*document, options);

    // When the page itself goes to standard output, progress messages move to `err`, or they would
    // end up inside the HTML.
    std::ostream& report = to_stdout ? err : out;
    if (to_stdout) {
        out << page.html << std::flush;
    } else {
        write_output_file(output, page.html);
        report << "Page written to \"" << fs::path(output).lexically_normal().string() << "\"\n";
    }
    // Without --extract there is nothing to fail, so this counts as extracted.
    const bool extracted = settings.extract.empty() || extract(page.files, settings.extract, report, err);
    // A failed extraction outranks findings: the status is 1 even when the checks found something,
    // and the page already written stays.
    if (!extracted) return 1;
    return options.checks && !page.findings.empty() ? 3 : 0;
}

}  // namespace

int run_dcc_render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Settings settings;
    bool help = false, version = false;
    CLI::App app("dcc-render", "dcc-render");
    // Called without a name, this removes CLI11's built-in help option, so "-h" can be declared as
    // a plain flag and answered below with this program's own text.
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("-o,--output", settings.output);
    app.add_option("--lang", settings.language);
    app.add_option("--extract", settings.extract);
    // The membership check turns an unknown mode into a parse error, so check_mode_named() only
    // ever gets a listed name.
    app.add_option("-m,--mode", settings.mode)
        ->check(CLI::IsMember({"none", "schema", "content", "full", "practice", "all"}));
    app.add_flag("--ignore-cache", settings.ignore_cache);
    app.add_option("--trust", settings.trust);
    // Not marked as required, because "--version" alone would then fail to parse. Its absence is
    // tested once help and version have been handled.
    app.add_option("FILE", settings.input);
    try {
        // CLI11 takes words from the back of the vector, so they must be passed in reverse order.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& failure) {
        err << USAGE << "dcc-render: error: " << failure.what() << '\n';
        return 2;
    }
    if (help) {
        out << USAGE << HELP;
        return 0;
    }
    if (version) {
        out << "dcc-render (Calyra) " << release_version << '\n';
        return 0;
    }
    if (settings.input.empty()) {
        err << USAGE << "dcc-render: error: the certificate FILE is required\n";
        return 2;
    }
    // Lives in this function because render() receives only a pointer to it.
    std::optional<TrustStore> anchors;
    try {
        // Has a try block of its own so that unreadable anchors give status 2, where a failed run
        // gives 1.
        if (!settings.trust.empty()) anchors = TrustStore::load(settings.trust);
    } catch (const Error& failure) {
        err << "dcc-render: " << failure.what() << '\n';
        return 2;
    }
    try {
        return render(settings, anchors ? &*anchors : nullptr, out, err);
    } catch (const std::exception& failure) {
        // Pushes out what was already written, so the message follows it when both streams share a
        // terminal.
        out.flush();
        err << "dcc-render: " << failure.what() << '\n';
        return 1;
    }
}

int dcc_render_main(int argc, char** argv) {
    mark_process_one_shot();
    // argc may be 0, in which case there is no program name to skip and the list is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_dcc_render(args, std::cout, std::cerr);
}

}  // namespace calyra::cli
