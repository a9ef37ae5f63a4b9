#include "cli/render_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <variant>

#include "calyra/cache.h"
#include "calyra/content_validation.h"
#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/version.h"
#include "cli/command.h"
#include "render/certificate_page.h"
#include "render/embedded_files.h"
#include "render/signature_states.h"
#include "signature/trust_anchors.h"
#include "signature/verification.h"
#include "support/atomic_file.h"
#include "support/diagnostics.h"
#include "support/errors.h"
#include "support/process_lifetime.h"

namespace calyra::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view USAGE =
    "Usage: dcc-render [-h] [--version] [-o OUT] [--lang LANG] [--extract DIR] [-m MODE] [--ignore-cache]\n"
    "                  [--trust TRUST] FILE\n";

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
                      default), "schema", "content" or "full"
  --ignore-cache      with -m schema or full, load the release's schema from
                      its published address instead of the cache
  --trust TRUST       PEM certificates to trust as roots of the signers'
                      certificate paths (a file, or every file of a
                      folder); without it signatures are checked but shown
                      untrusted

Exit status: 0 when the page was written (and, when checked, nothing was
found), 1 when the run failed, 2 on a usage error or trust anchors that
cannot be read, 3 when the page was written but the checks found something.
)help";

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
    fs::path name = fs::path(input).filename();
    if (name.empty() || name == "." || name == "..") name = "certificate";
    name.replace_extension(".html");
    return name.string();
}

Finding error_finding(std::string reason) {
    Finding finding;
    finding.kind = FindingKind::error;
    finding.rule = "error";
    finding.reason = std::move(reason);
    return finding;
}

void add_schema_findings(const DccSourceContent& source, const Settings& settings, std::vector<Finding>& findings) {
    const auto release = source.release();
    if (!release) {
        findings.push_back(error_finding("The file names no release (" + source.why_no_release() +
                                         "): not checked against a schema."));
        return;
    }
    std::optional<DccSchema> schema;
    try {
        schema.emplace(*release, settings.ignore_cache);
    } catch (const std::exception& failure) {
        findings.push_back(error_finding(std::string("The schema of release ") + *release + " could not be loaded: " + failure.what()));
        return;
    }
    for (const auto& record : schema->validate_dcc_records(source)) {
        if (const auto* error = std::get_if<DccSchemaValidationError>(&record)) {
            findings.push_back(error->finding());
        } else {
            findings.push_back(error_finding(std::get<DccSchemaError>(record).what()));
        }
    }
}

void add_content_findings(const DccSourceContent& source, std::vector<Finding>& findings) {
    for (const auto& record : validate_dcc_content_records(source)) findings.push_back(record.finding());
}

std::optional<render::PageOptions::Validation> validation_of(const DccSourceContent& source, const Settings& settings) {
    if (settings.mode == "none") return std::nullopt;
    render::PageOptions::Validation validation;
    const bool schema = settings.mode != "content", content = settings.mode != "schema";
    validation.checked = schema && content ? "schema and content rules" : schema ? "schema" : "content rules";
    if (schema) {
        prepare_cache_dir();
        add_schema_findings(source, settings, validation.findings);
    }
    if (content) add_content_findings(source, validation.findings);
    return validation;
}

// The states of the certificate's signatures, as dcc-verify finds them, in
// the page's options; none when the verifier cannot read the text, and then
// the page says why its signatures were not verified.
void add_signature_states(const DccSourceContent& source, const signature::TrustAnchors* anchors,
                          render::PageOptions& options) {
    // Element names are always written out, so a text without the word
    // holds no signature element and is not read a second time.
    if (source.content().find("Signature") == std::string_view::npos) return;
    try {
        options.signatures =
            render::signature_states(signature::verify_signatures(source.content(), {anchors, false}));
    } catch (const ValueError& failure) {
        options.signatures_not_verified_because = failure.what();
    }
}

// Writes the files out; false when one of them could not be.
bool extract(const std::vector<render::EmbeddedFile>& files, const std::string& folder, std::ostream& report,
             std::ostream& err) {
    bool all_written = true;
    for (const auto& done : render::extract_files(files, folder)) {
        if (done.failure) {
            err << "dcc-render: the embedded file \"" << done.source_name << "\" was not written: " << *done.failure << '\n';
            all_written = false;
        } else {
            report << "File extracted to \"" << done.path.string() << "\"\n";
        }
    }
    return all_written;
}

int render(const Settings& settings, const signature::TrustAnchors* anchors, std::ostream& out, std::ostream& err) {
    const std::string output = settings.output.empty() ? default_output(settings.input) : settings.output;
    const bool to_stdout = output == "-";
    if (!to_stdout) refuse_output_onto_input(settings.input, output);

    const DccSourceContent source{fs::path(settings.input)};
    if (!source.file_path()) throw RuntimeError("Cannot read the file \"" + settings.input + "\".");
    diagnostics::silence_all();  // the page marks every unit the library finds fault with

    render::PageOptions options;
    options.language = settings.language;
    options.source_name = fs::path(settings.input).filename().string();
    options.validation = validation_of(source, settings);
    add_signature_states(source, anchors, options);
    const render::RenderedPage page = render::render_certificate(source.content(), options);

    std::ostream& report = to_stdout ? err : out;
    if (to_stdout) {
        out << page.html << std::flush;
    } else {
        write_output_file(output, page.html);
        report << "Page written to \"" << fs::path(output).lexically_normal().string() << "\"\n";
    }
    const bool extracted = settings.extract.empty() || extract(page.files, settings.extract, report, err);
    if (!extracted) return 1;
    return options.validation && !options.validation->findings.empty() ? 3 : 0;
}

}  // namespace

int run_dcc_render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Settings settings;
    bool help = false, version = false;
    CLI::App app("dcc-render", "dcc-render");
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("-o,--output", settings.output);
    app.add_option("--lang", settings.language);
    app.add_option("--extract", settings.extract);
    app.add_option("-m,--mode", settings.mode)->check(CLI::IsMember({"none", "schema", "content", "full"}));
    app.add_flag("--ignore-cache", settings.ignore_cache);
    app.add_option("--trust", settings.trust);
    app.add_option("FILE", settings.input);
    try {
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
    std::optional<signature::TrustAnchors> anchors;
    try {
        if (!settings.trust.empty()) anchors = signature::TrustAnchors::load(settings.trust);
    } catch (const Error& failure) {
        err << "dcc-render: " << failure.what() << '\n';
        return 2;
    }
    try {
        return render(settings, anchors ? &*anchors : nullptr, out, err);
    } catch (const std::exception& failure) {
        out.flush();
        err << "dcc-render: " << failure.what() << '\n';
        return 1;
    }
}

int dcc_render_main(int argc, char** argv) {
    mark_process_one_shot();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_dcc_render(args, std::cout, std::cerr);
}

}  // namespace calyra::cli
