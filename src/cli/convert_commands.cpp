/*
 * Runs the two conversions between DCC XML and JSON. Both follow one path: parse the arguments,
 * derive and check the paths, load the input, find the release it names, build the schema for that
 * release, convert, and export the text. The order matters, since the schema cannot be chosen
 * before the input is read, and the output is not written before the conversion has finished.
 * Errors in the input are thrown, not turned into an exit status here.
 */
#include "cli/convert_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "cli/command.h"
#include "signature/holds_signature.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/read_file.h"
#include "xml/indentation.h"

namespace calyra::cli {

namespace {

OptionParser conversion_parser(std::string program, std::string description) {
    OptionParser parser(std::move(program), std::move(description));
    _io_file_arguments(parser);
    return parser;
}

// The checks on the file names that come before anything is read.
void check_paths(const std::string& input, const std::string& output_path) {
    require_input_file(input);
    refuse_output_onto_input(input, output_path);
}

constexpr int xml_indent_width = 2;

std::string read_text_file(const std::string& path) {
    std::optional<std::string> text = read_file(path);
    if (!text) throw RuntimeError("Cannot read the file '" + path + "': " + std::strerror(errno));
    // The explicit move is needed to avoid a copy: `*text` is a part of a local object, which a
    // plain return would not move from.
    return std::move(*text);
}

// The conversion is complete before the output is touched, so a failed one
// never changes the file; a replaced file is never seen half-written.
// Standard output gets the text alone, so that it can be piped on.
void export_to(const std::string& output_path, std::string_view text, std::ostream& out) {
    if (is_standard_output(output_path)) {
        out << text << std::flush;
        return;
    }
    write_output_file(output_path, text);
    // Normalising is for the message only: "./a.json" is shown as "a.json", while the file is
    // written under the path as given.
    out << "Data exported to \"" << std::filesystem::path(output_path).lexically_normal().string() << "\"\n";
}

// Returns the release or throws, so the caller never gets an empty one. The file path is looked at
// only when no release was found, to tell an input that could not be read from a document that
// names none.
std::string release_of(const DccSourceContent& source, const std::string& input) {
    if (auto version = source.release()) return *version;
    if (!source.file_path()) throw ValueError("The input file \"" + input + "\" cannot be read.");
    throw ValueError("The document \"" + input + "\" names no DCC release: " + source.why_no_release() +
                     ", so there is no schema to convert it with.");
}

std::string release_of(const nlohmann::ordered_json& data) {
    if (data.is_object()) {
        auto found = data.find("@schemaVersion");
        // Only a text member counts: a number such as 3.2 under this key ends in the error below,
        // as does a missing key.
        if (found != data.end() && found->is_string()) return found->get<std::string>();
    }
    throw ValueError(
        "The JSON data names no DCC release: its top-level object has no text member \"@schemaVersion\", so "
        "there is no schema to convert it with.");
}

xsd::NumberSpelling spelling_of(const ParsedArguments& parsed) {
    return parsed.given("as_written") ? xsd::NumberSpelling::as_written : xsd::NumberSpelling::typed;
}

}  // namespace

int dcc_to_json(const Arguments& arguments, Streams streams) {
    auto parser = conversion_parser("dcc2json", "Exports a DCC (.xml) file into a .json file.");
    parser.add_flag({"--as-written"},
                    "Write every number with the spelling it has in the document (\"0.30\" stays 0.30) instead of "
                    "as the shortest text of its value.");
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    // Without parsed arguments there is nothing to convert, and the parser's own status becomes
    // that of the command.
    if (!parsed) return parsed.exit_status;
    std::string output_path = _analyze_args_paths(*parsed, true);
    const std::string input = parsed->value("input_file");
    check_paths(input, output_path);

    DccSourceContent source(input);
    // The release has to be known first, because it selects the schema that the conversion works
    // with.
    DccSchema schema(release_of(source, input), parsed->given("no_cache"));
    export_to(output_path, write_json(schema.to_dict(source, spelling_of(*parsed))), streams.out);
    return 0;
}

int json_to_dcc(const Arguments& arguments, Streams streams) {
    auto parser = conversion_parser("json2dcc", "Creates a DCC file from .json data.");
    parser.add_flag({"--as-written"},
                    "Write every number exactly as its JSON literal is spelled (0.30 stays \"0.30\"); a string "
                    "that spells a number stands for it as written.");
    parser.add_flag({"--indent"}, "Write the XML with line breaks and indentation between elements.");
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    std::string output_path = _analyze_args_paths(*parsed, false);
    const std::string input = parsed->value("input_file");
    check_paths(input, output_path);

    // The spelling is settled before reading because both the reader and the conversion depend on
    // it. Once a literal 0.30 has become a plain number, its last zero cannot be recovered.
    const xsd::NumberSpelling spelling = spelling_of(*parsed);
    nlohmann::ordered_json data =
        read_json(read_text_file(input), spelling == xsd::NumberSpelling::as_written);
    // Only a warning: the conversion goes on. It is written to the error stream, so XML piped from
    // standard output stays free of it.
    if (signature::holds_signature(data))
        streams.err << "Warning: the data holds an XML signature; the XML written from it cannot verify, "
                       "since its numbers and spacing are written anew. Sign the written file again.\n";
    DccSchema schema(release_of(data), parsed->given("no_cache"));
    std::string xml = schema.to_xml_string(data, std::nullopt, spelling);
    // The prefixes stay those the conversion registered.
    if (parsed->given("indent")) xml = xml::indent_xml_text(xml, xml_indent_width);
    // The declaration is put in front last, so indentation works on the converted XML without it.
    export_to(output_path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml, streams.out);
    return 0;
}

}  // namespace calyra::cli
