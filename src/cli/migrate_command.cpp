/*
 * Upgrades a certificate by way of a tree: the document is decoded with the schema of its own
 * release, converted, and encoded again with the schema of the target release. `dcc_migrate`
 * handles the options, the early refusals and the output, while `migrated_document` does the
 * conversion. Both fill one shared `Report`, whose list of reasons separates a refusal from a
 * success. The document is written only after the whole conversion has succeeded, and the report
 * follows the write.
 */
#include "cli/migrate_command.h"

#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/release_migration.h"
#include "cli/document_input.h"
#include "cli/option_parser.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/json_writer.h"
#include "xml/indentation.h"
#include "xml/serializer.h"
#include "xsd/content_order.h"
#include "xsd/json_encoder.h"
#include "xml/text_error.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr int xml_indent_width = 2;

// "--to" has neither a default nor a way to be marked as required, so `dcc_migrate` has to test
// for it after parsing.
OptionParser migrate_parser() {
    OptionParser parser("dcc-migrate",
                        "Upgrades a DCC of release 3.0.x to 3.2.x to release 3.3.0: schemaVersion and schema "
                        "locations, and the D-SI 2.1 uncertainty forms as those of D-SI 2.2.1. The result is "
                        "validated against 3.3.0 before it is written; every change is reported.");
    parser.add_positional("input_file", "The DCC file to upgrade.");
    parser.add_option({"--to"}, "The release to upgrade to.", {.choices = {MIGRATION_TARGET}, .metavar = "RELEASE"});
    parser.add_option({"-o", "--output"},
                      "File to write the upgraded DCC to (default: the input's name with \"-3.3.0\" before its "
                      "extension, in the working folder); \"-\" is standard output, the report then goes to "
                      "standard error.");
    parser.add_option({"-f", "--format"}, "Form of the report.",
                      {.default_value = "text", .choices = {"text", "json"}});
    parser.add_flag({"--no-cache"}, "Argument to ignore all cache files and work directly with online imports.");
    return parser;
}

// Filled step by step as the command advances, so after an early refusal the later fields are
// still empty.
struct Report {
    std::string input;
    std::string from;
    std::string output;
    // Replaced as a whole by `migrated_document`; anything put in before that call has to be saved
    // first.
    MigrationResult migration;
    // Any entry here means that the migration failed, and both report forms switch on it.
    std::vector<std::string> not_carried_over;
};

std::string text_report(const Report& report) {
    std::string out;
    // A refusal shows only its reasons; changes or warnings gathered so far are left out because
    // nothing was written.
    if (!report.not_carried_over.empty()) {
        out += "'" + report.input + "' cannot be migrated to " + MIGRATION_TARGET + ":\n";
        for (const auto& reason : report.not_carried_over) out += "  " + reason + "\n";
        return out;
    }
    out += "Migrated '" + report.input + "' from " + report.from + " to " + MIGRATION_TARGET + " into '" +
           report.output + "': " + std::to_string(report.migration.changes.size()) + " change(s).\n";
    for (const auto& change : report.migration.changes)
        out += "  " + change.path + ": " + change.before + " -> " + change.after + "\n";
    for (const auto& warning : report.migration.warnings) out += "Warning: " + warning + "\n";
    return out;
}

// The same keys appear for success and refusal, so a reader can rely on them. "output" is null
// after a refusal, and "from" is an empty string when the release was never determined.
std::string json_report(const Report& report) {
    Json changes = Json::array();
    for (const auto& change : report.migration.changes)
        changes.push_back({{"path", change.path}, {"before", change.before}, {"after", change.after}});
    Json json{{"input", report.input},
              {"from", report.from},
              {"to", MIGRATION_TARGET},
              {"output", report.not_carried_over.empty() ? Json(report.output) : Json()},
              {"changes", std::move(changes)},
              {"warnings", report.migration.warnings},
              {"notCarriedOver", report.not_carried_over}};
    return write_json(json) + "\n";
}

// "certs/a.xml" becomes "a-3.3.0.xml": the folder is dropped, which places the file in the working
// folder.
std::string default_output(const std::string& input) {
    const fs::path path(input);
    return path.stem().string() + "-" + MIGRATION_TARGET + path.extension().string();
}

// Every schema error of the migrated tree under `to`, so that all that
// 3.3.0 refuses is reported at once (the conversion stops at the first).
// Only the conversion's own message when the tree cannot be encoded.
std::vector<std::string> all_refusals(DccSchema& to, const Json& tree, const std::string& first_message) {
    const auto& model = to.processor().model();
    const xsd::ElementDeclaration* declaration = nullptr;
    for (const auto* global : model.global_elements())
        if (global->name.local_name == "digitalCalibrationCertificate") declaration = global;
    // Without a declaration of the root element the tree cannot be encoded here, so only the
    // message already known is returned.
    if (!declaration) return {first_message};
    try {
        xsd::ContentOrder order(to.processor());
        // The tree is encoded directly, and the resulting text is then validated as a document of
        // its own, which yields the full list of errors instead of the first one.
        const std::string text = xml::serialize(xsd::encode_from_json(
            tree, *declaration, model, to.processor().namespaces(), &order, xsd::NumberSpelling::as_written));
        auto lines = to.validate_dcc(DccSourceContent::from_text(text, "migrated"));
        if (!lines.empty()) return lines;
    } catch (const Error&) {
    }
    // Reached when encoding failed or when validation found nothing to report. The result is
    // therefore never empty, which matters because an empty list of reasons would make the report
    // announce a success.
    return {first_message};
}

// The migrated document, or the reasons it cannot be made.
std::optional<std::string> migrated_document(const DccSourceContent& source, Report& report, bool no_cache) {
    try {
        DccSchema from(report.from, no_cache);
        // Numbers are decoded with `as_written` here and encoded the same way below, so both
        // directions have to be changed together.
        report.migration = migrate_to_current_release(from.to_dict(source, xsd::NumberSpelling::as_written));
        DccSchema to(MIGRATION_TARGET, no_cache);
        std::string xml;
        // This inner handler is separate because collecting all refusals needs the target schema
        // and the converted tree, which the outer handlers can no longer reach.
        try {
            xml = to.to_xml_string(report.migration.tree, std::nullopt, xsd::NumberSpelling::as_written);
        } catch (const DccSchemaError& error) {
            report.not_carried_over = all_refusals(to, report.migration.tree, error.what());
            return std::nullopt;
        }
        // The XML declaration is put in front here, after the indentation, and the text is closed
        // with a line feed.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml::indent_xml_text(xml, xml_indent_width) + "\n";
    } catch (const DccSchemaError& error) {
        // Covers the steps outside the inner handler, such as decoding the input with its own
        // release; here the one message is all there is to report.
        report.not_carried_over.push_back(error.what());
        return std::nullopt;
    } catch (const xml::TextError& error) {
        // Text that is not XML is no refusal of the migration, so it is passed on as unreadable
        // input, which `dcc_migrate` answers with a different exit status and no report.
        throw UnreadableInput("'" + report.input + "' cannot be read as XML: " + error.what());
    }
}

}  // namespace

int dcc_migrate(const Arguments& arguments, Streams streams) {
    const auto parser = migrate_parser();
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    // An option that was not given and has no default yields no value. The message follows the
    // form of the parser's own errors, with the usage in front.
    if (!parsed->get("to")) {
        streams.err << parser.usage() << "dcc-migrate: error: the following arguments are required: --to\n";
        return EXIT_USAGE;
    }
    Report report;
    report.input = parsed->value("input_file");
    report.output = parsed->get("output").value_or(default_output(report.input));
    const bool to_stdout = is_standard_output(report.output);
    std::ostream& report_stream = to_stdout ? streams.err : streams.out;
    // Captures by reference, so it prints the report as it stands at the moment of the call; the
    // report has to be complete before `finish` runs.
    auto finish = [&](int status) {
        report_stream << (parsed->value("format") == "json" ? json_report(report) : text_report(report)) << std::flush;
        return status;
    };

    std::string text;
    try {
        text = read_input_text(report.input);
    } catch (const UnreadableInput& unreadable) {
        streams.err << "dcc-migrate: " << unreadable.what() << "\n";
        return EXIT_UNREADABLE;
    }
    const DccSourceContent source = DccSourceContent::from_text(std::move(text), report.input);
    // A fragment, or a certificate without a release, offers no schema to decode it with, so the
    // command stops before one is loaded.
    if (source.is_subschema() || !source.release()) {
        report.not_carried_over.push_back("The document is no whole certificate naming its release.");
        return finish(EXIT_FAILED);
    }
    report.from = *source.release();
    // An empty string means that the release can be migrated.
    if (std::string refusal = migration_refusal(report.from); !refusal.empty()) {
        report.not_carried_over.push_back(refusal);
        return finish(EXIT_FAILED);
    }
    if (source.content().find("<!--") != std::string::npos)
        report.migration.warnings.push_back("Comments are not carried over.");
    // Set aside because `migrated_document` assigns a new result over `report.migration`, which
    // would lose the warning about comments. They are put back in front of the new warnings below,
    // before any report is made.
    auto warnings = std::move(report.migration.warnings);
    std::optional<std::string> document;
    try {
        document = migrated_document(source, report, parsed->given("no_cache"));
    } catch (const UnreadableInput& unreadable) {
        streams.err << "dcc-migrate: " << unreadable.what() << "\n";
        return EXIT_UNREADABLE;
    }
    report.migration.warnings.insert(report.migration.warnings.begin(), warnings.begin(), warnings.end());
    if (!document) return finish(EXIT_FAILED);

    // Has to stay ahead of the write, since afterwards the input would already be overwritten.
    refuse_output_onto_input(report.input, report.output);
    if (to_stdout)
        streams.out << *document << std::flush;
    else
        write_output_file(report.output, *document);
    // Reporting after the write means that a write ending in an exception is never announced as a
    // migration.
    return finish(0);
}

}  // namespace calyra::cli
