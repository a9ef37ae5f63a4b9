/*
 * Declares the arguments shared by the two conversions and works out where the result goes. The
 * input's extension is tested first; then an output that is a directory gets a file name made from
 * the input's, and a missing output extension is appended. Standard output skips both of these
 * last steps.
 */
#include <filesystem>
#include <string_view>

#include "cli/convert_commands.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/text.h"

namespace calyra::cli {

namespace {

// The text after the last "/" (all of it when there is none).
std::string_view last_component(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lower-cased extension of a path's last component, from its last dot;
// dots at the very start of the component begin no extension.
std::string extension_of(std::string_view path) {
    std::string_view name = last_component(path);
    auto body = name.find_first_not_of('.');
    if (body == std::string_view::npos) return "";
    auto dot = name.rfind('.');
    // For ".xml" the last dot is at 0 and the body starts at 1, so there is no extension;
    // "a.b.XML" gives ".xml".
    if (dot == std::string_view::npos || dot < body) return "";
    return lower_case(name.substr(dot));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: it would match at every position and the loop
    // would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

OptionParser& _io_file_arguments(OptionParser& parser) {
    parser.add_positional("input_file", "Local path to the input file to convert.");
    parser.add_option({"-o", "--output-path"},
                      "Local path to the output file. If not provided, the output is by default a file with the same "
                      "name as the input at the current working directory.",
                      {.default_value = "."});
    parser.add_flag({"--no-cache"}, "Argument to ignore all cache files and work directly with online imports.");
    return parser;
}

std::string _analyze_args_paths(const ParsedArguments& args, bool dcc2json) {
    const std::string input = args.value("input_file");
    const std::string input_extension = dcc2json ? ".xml" : ".json";
    const std::string output_extension = dcc2json ? ".json" : ".xml";
    if (extension_of(input) != input_extension) {
        if (dcc2json)
            throw ValueError("The provided input file \"" + input +
                             "\" is not a DCC file. All DCC files have the .xml extension.");
        throw ValueError("The provided input file \"" + input + "\" is not a JSON file.");
    }

    std::string output = args.get("output_path").value_or(".");
    if (is_standard_output(output)) return output;
    // With an error code the directory test does not throw; an output that does not exist yet
    // simply counts as no directory.
    std::error_code ignored;
    if (std::filesystem::is_directory(output, ignored)) {
        std::string name = replace_all(std::string(last_component(input)), input_extension, output_extension);
        // Input "in/report.xml" with output directory "out" gives "out/report.json".
        output = (std::filesystem::path(output) / name).string();
    }
    // An output "result" becomes "result.json" for dcc2json, while "result.JSON" is kept, since
    // the extension is compared in lower case.
    if (extension_of(output) != output_extension && !is_written_directly(output)) output += output_extension;
    return output;
}

}  // namespace calyra::cli
