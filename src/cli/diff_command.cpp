/*
 * Reads two certificates, has them compared, and writes the outcome as text or JSON to standard
 * output or a file. The comparison is made once; both report builders format the same result. The
 * text form shows a matched quantity only where something changed or an En exceeds its limit,
 * while the JSON form lists all of them. The exit status comes from the comparison's verdict,
 * apart from the early exits for arguments that give nothing to run and for unreadable input.
 */
#include "cli/diff_command.h"

#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "calyra/certificate_diff.h"
#include "cli/document_input.h"
#include "cli/option_parser.h"
#include "support/atomic_file.h"
#include "support/json_writer.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;

OptionParser diff_parser() {
    OptionParser parser("dcc-diff",
                        "Shows what changed between two DCC files by meaning: administrative data, and result "
                        "quantities matched by refType, name and position, with values compared across units and "
                        "the normalised error En of every pair of values that both carry an expanded uncertainty.");
    parser.add_positional("first", "The first DCC file (the original, or the reference laboratory's).");
    parser.add_positional("second", "The second DCC file.");
    parser.add_option({"-f", "--format"}, "Form of the report.",
                      {.default_value = "text", .choices = {"text", "json"}});
    parser.add_option({"-o", "--output"}, "File to write the report to; \"-\" (the default) is standard output.",
                      {.default_value = "-"});
    parser.add_option({"--lang"}, "Language of the quantity names to match and show (e.g. \"en\").",
                      {.default_value = ""});
    return parser;
}

// En with two decimals, as proficiency reports give it.
std::string en_text(double en) {
    char buffer[32];
    // The output is bounded by the buffer and null-terminated, so a value with too many digits is
    // cut off instead of overrunning it. 1.234 gives "1.23".
    std::snprintf(buffer, sizeof buffer, "%.2f", en);
    return buffer;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Builds the label that matched, removed and added quantities share, such as: quantity 'Length'
// [someType]. The bracket is left out when there is no refType.
std::string describe(const ResultQuantity& quantity, const std::string& lang) {
    std::string text = "quantity " + quoted(quantity.name(lang));
    if (!quantity.ref_type.empty()) text += " [" + quantity.ref_type + "]";
    return text;
}

std::string part_text(const PartChange& change) {
    std::string text = change.part;
    // Indexes count from 0 in the data and from 1 in the text, so index 0 of a part "value" reads
    // "value 1". A change without an index shows the part's name alone.
    if (change.index) text += " " + std::to_string(*change.index + 1);
    return text;
}

std::string text_report(const CertificateDiff& diff, const std::string& lang) {
    std::string out;
    // Administrative, removed and added entries count one each; the changes inside matched
    // quantities are added in the loop below. With 2 administrative entries, 1 removed, 0 added
    // and one pair holding 3 changes, the total is 6.
    std::size_t differences = diff.administrative.size() + diff.removed.size() + diff.added.size();
    std::size_t exceeding = 0;
    for (const auto& change : diff.administrative) {
        // A missing old value means an addition, a missing new one a removal. Each entry must hold
        // at least one of the two, because the first branch reads `after` without testing it.
        if (!change.before)
            out += change.path + ": added " + quoted(*change.after) + "\n";
        else if (!change.after)
            out += change.path + ": removed " + quoted(*change.before) + "\n";
        else
            out += change.path + ": " + quoted(*change.before) + " -> " + quoted(*change.after) + "\n";
    }
    for (const auto& pair : diff.quantities) {
        std::size_t flagged = 0;
        for (const auto& error : pair.errors) flagged += error.exceeds() ? 1 : 0;
        // A pair with no changes and no En above its limit gets no lines, but it still counts as
        // matched, and its errors as compared, in the summary.
        if (pair.changes.empty() && flagged == 0) continue;
        differences += pair.changes.size();
        // Flagged errors are kept apart from the differences: a pair with 1 change and 2 flagged
        // errors adds 1 to one total and 2 to the other.
        exceeding += flagged;
        out += describe(*pair.first, lang) + " at " + pair.first->path + " (matched by " + pair.matched_by + ")";
        if (pair.units_converted) out += ", second converted to the first one's unit";
        out += ":\n";
        for (const auto& change : pair.changes)
            out += "  " + part_text(change) + ": " + change.before + " -> " + change.after + "\n";
        for (const auto& error : pair.errors)
            if (error.exceeds())
                out += "  En " + std::to_string(error.index + 1) + " = " + en_text(error.en) + " (|En| > 1)\n";
    }
    for (const auto* quantity : diff.removed)
        out += "removed " + describe(*quantity, lang) + " at " + quantity->path + "\n";
    for (const auto* quantity : diff.added)
        out += "added " + describe(*quantity, lang) + " at " + quantity->path + "\n";
    // Counts the errors of every pair, also of those the loop above passed over, so the last two
    // numbers of the summary read as "how many above 1, out of how many".
    std::size_t compared = 0;
    for (const auto& pair : diff.quantities) compared += pair.errors.size();
    // The verdict is asked of the comparison and not derived from the counts printed after it.
    out += diff.agree() ? "The certificates agree" : "The certificates differ";
    out += ": " + std::to_string(differences) + " difference(s); " + std::to_string(diff.quantities.size()) +
           " quantities matched; " + std::to_string(compared) + " normalised error(s), " + std::to_string(exceeding) +
           " above 1.\n";
    return out;
}

Json quantity_json(const ResultQuantity& quantity, const std::string& lang) {
    return Json{{"name", quantity.name(lang)}, {"refType", quantity.ref_type}, {"path", quantity.path}};
}

// Mirrors the comparison result without leaving anything out for being unchanged. The ordered JSON
// type keeps the keys in the order they are written here, so reordering them changes the output.
Json json_report(const CertificateDiff& diff, const std::string& lang) {
    Json administrative = Json::array();
    for (const auto& change : diff.administrative)
        administrative.push_back({{"path", change.path},
                                  {"before", change.before ? Json(*change.before) : Json()},
                                  {"after", change.after ? Json(*change.after) : Json()}});
    Json quantities = Json::array();
    for (const auto& pair : diff.quantities) {
        Json changes = Json::array();
        for (const auto& change : pair.changes)
            changes.push_back({{"part", change.part},
                               {"index", change.index ? Json(*change.index) : Json()},
                               {"before", change.before},
                               {"after", change.after}});
        Json errors = Json::array();
        // The index is written as it is, from 0, where the text report adds 1; errors within the
        // limit are listed too, with "exceeds" false.
        for (const auto& error : pair.errors)
            errors.push_back({{"index", error.index}, {"En", error.en}, {"exceeds", error.exceeds()}});
        quantities.push_back({{"first", quantity_json(*pair.first, lang)},
                              {"second", quantity_json(*pair.second, lang)},
                              {"matchedBy", pair.matched_by},
                              {"unitsConverted", pair.units_converted},
                              {"changes", std::move(changes)},
                              {"normalisedErrors", std::move(errors)}});
    }
    Json removed = Json::array(), added = Json::array();
    for (const auto* quantity : diff.removed) removed.push_back(quantity_json(*quantity, lang));
    for (const auto* quantity : diff.added) added.push_back(quantity_json(*quantity, lang));
    return Json{{"agree", diff.agree()},
                {"administrative", std::move(administrative)},
                {"quantities", std::move(quantities)},
                {"removed", std::move(removed)},
                {"added", std::move(added)}};
}

}  // namespace

// Both files are read before anything is compared, and the whole report is built before any of it
// is written. An unreadable file therefore leaves no partial report behind.
int dcc_diff(const Arguments& arguments, Streams streams) {
    const auto parser = diff_parser();
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    const std::string lang = parsed->value("lang");
    // Declared outside the try block because the comparison after it needs both.
    CertificateData first, second;
    try {
        first = read_input_certificate(parsed->value("first"));
        second = read_input_certificate(parsed->value("second"));
    } catch (const UnreadableInput& unreadable) {
        streams.err << "dcc-diff: " << unreadable.what() << "\n";
        return EXIT_UNREADABLE;
    }
    const CertificateDiff diff = compare_certificates(first, second, lang);
    // The JSON text gets its final newline here; the text report already ends with one.
    const std::string report =
        parsed->value("format") == "json" ? write_json(json_report(diff, lang)) + "\n" : text_report(diff, lang);
    const std::string output = parsed->value("output");
    if (is_standard_output(output))
        streams.out << report << std::flush;
    else
        write_output_file(output, report);
    // The status tells whether the certificates agree, whatever the format and wherever the report
    // went.
    return diff.agree() ? 0 : EXIT_FAILED;
}

}  // namespace calyra::cli
