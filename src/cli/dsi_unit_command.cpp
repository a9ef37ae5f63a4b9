/*
 * Either describes each unit string it is given or carries out one operation on units, printing
 * JSON lines. The first argument decides: if it names an entry of the operation table, the operand
 * count is checked and the result computed; otherwise the arguments pass through option handling
 * and the units are described in turn. Results go to the output stream; warnings, notes and errors
 * go to the error stream. Notices are captured while a unit is worked on and reported after its
 * line. Exceptions from either path end in one handler, which sets the exit status.
 */
#include "cli/dsi_unit_command.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "calyra/version.h"
#include "render/unit_label.h"
#include "support/diagnostics.h"
#include "support/text.h"
#include "units/common_spelling.h"
#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_json.h"
#include "units/dsi_unit_render.h"

namespace calyra::cli {

namespace {

using calyra::units::DsiUnit;
using calyra::units::unit_json;
using Json = nlohmann::ordered_json;

constexpr std::string_view USAGE =
    "Usage: dsi-unit [-h] [--version] [--] UNIT...\n"
    "       dsi-unit (--mul A B | --div A B | --pow A E | --base A | --factor A B)\n";

// A raw string, so that backslashes in unit examples stand as typed. The key list has to be kept
// in step with the lines that describe_units prints.
constexpr std::string_view HELP = R"(
Parses unit strings and prints, for each UNIT, one line of JSON with what the
D-SI unit library makes of it. A UNIT is a D-SI string such as
"\kilo\metre\per\second\tothe{2}" (quote it for the shell), a non-D-SI unit
marked with a leading "|", or an SI reference-point string such as "km.s-2".

Keys of each line, in this order:
  input          the argument as given
  dsi_string     the unit text as the parser understood it
  str            the unit's D-SI string form
  valid          true when parsing found no defect
  non_dsi_unit   true for an empty, "|"-marked or unreadable unit
  scale_factor   factor in front of the whole unit
  warnings       every defect found, in order
  tree           the fractions (numerator, then denominator), each a list of
                 nodes {"prefix", "unit", "exponent", "valid", "scale_factor"};
                 the exponent is the text "n" or "n/d", or the exponent text
                 itself when it is not a number
  utf8           symbols with superscript exponents, e.g. "km/s²"
  latex          LaTeX text between "$$"
  sirp           SI reference-point text, e.g. "km.s-2"
  pid            persistent identifier address of the unit, the same for
                 every spelling of it; null for an invalid unit
  repr           short text for display: utf8, "INVALID", " N WARNINGS"
  errors         for each of the five renderings above that failed (it is
                 null then), the message of the failure
  readable       the unit as people write it, with a half-high dot between
                 the symbols of a product ("m·s⁻¹", where utf8 has "ms⁻¹",
                 as for millisecond); null for an invalid unit
  suggestion     for a unit typed the common way ("km/h", "°C", "%",
                 "m/s^2"), its D-SI spelling ("\kilo\metre\per\hour");
                 null otherwise

Warnings are also reported on standard error as they are found, each as
"dsi-unit: warning: MESSAGE", and a suggestion as "dsi-unit: note: did you
mean «\percent»?".

Options:
  -h, --help     show this help and exit
  --version      show the program's name and version and exit
  --             treat every later argument as a UNIT (one that starts
                 with "-"); any other word starting with "-" before it is
                 a usage error

Operations, each printing one line (the resulting unit, with "input" null):
  --mul A B      the product of units A and B
  --div A B      the quotient of A by B
  --pow A E      A raised to E: a whole number, a fraction "n/d" or a decimal
  --base A       A in base units, after the conversions needed to reach them
  --factor A B   {"factor": f, "base_unit": u}: f times A is one B, and u is
                 the D-SI string of the base unit both share (null and null
                 when A and B do not measure the same quantity; with
                 "offset": true added when they do, but differ by an offset
                 and not by a factor, as degree Celsius and kelvin). An
                 exact factor is printed exactly.

Exit status: 0 when every UNIT (or the result) is valid, 1 otherwise or when
an operation fails (its message on standard error), 2 on a usage error.
)";

// An indent of -1 keeps each value on one line, which the one-line-per-unit output depends on.
// With the library's default handler, dump would throw on text that is not UTF-8.
void print_line(std::ostream& out, const Json& json) {
    // Arguments are bytes; text that is not UTF-8 is shown with U+FFFD.
    out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

// A whole number, a fraction "n/d" or a decimal; anything else is passed on
// as text, which the power refuses as no real number.
DsiUnit unit_power(const DsiUnit& unit, std::string_view text) {
    // A text with a slash that is no readable fraction falls through: the number parsers below
    // stop at the slash, so it reaches the last line as text.
    if (text.find('/') != std::string_view::npos)
        if (auto fraction = calyra::units::read_rational(text)) return pow(unit, *fraction);
    // std::from_chars accepts no leading plus sign, so "+2" is parsed as "2".
    std::string_view number = text.starts_with('+') ? text.substr(1) : text;
    const char* first = number.data();
    const char* last = first + number.size();
    long long whole = 0;
    // Both parsers must use up the whole text. For "2.5" the integer parser stops at the dot, so
    // the decimal one gets its turn; "2" stays an integer and never becomes a double. A whole
    // number too large for long long also moves on to the decimal parser.
    if (auto [end, error] = std::from_chars(first, last, whole); error == std::errc() && end == last)
        return pow(unit, whole);
    double decimal = 0;
    if (auto [end, error] = std::from_chars(first, last, decimal); error == std::errc() && end == last)
        return pow(unit, decimal);
    return pow(unit, std::string(text));
}

struct Operation {
    std::string_view option;
    // Counts the arguments after the option word, not the word itself.
    std::size_t operand_count;
};

constexpr Operation OPERATIONS[] = {{"--mul", 2}, {"--div", 2}, {"--pow", 2}, {"--base", 1}, {"--factor", 2}};

// The pointer refers to the constant table and stays valid for the whole run; nullptr means the
// word is no operation.
const Operation* find_operation(std::string_view option) {
    for (const auto& operation : OPERATIONS)
        if (operation.option == option) return &operation;
    return nullptr;
}

// The units whose zero lies elsewhere than the zero of their quantity.
bool has_offset_unit(const DsiUnit& unit) {
    for (const auto& fraction : unit.tree)
        for (const auto& node : fraction)
            if (node.unit == "degreecelsius") return true;
    return false;
}

// Takes the unit by value, so the caller's own stays as it was. Only the unit names in the tree
// change; prefixes and exponents are kept.
DsiUnit in_kelvin(DsiUnit unit) {
    for (auto& fraction : unit.tree)
        for (auto& node : fraction)
            if (node.unit == "degreecelsius") node.unit = "kelvin";
    return unit;
}

// Degree Celsius and kelvin measure the same quantity from different zeros:
// no factor turns one into the other.
bool differ_by_offset(const DsiUnit& first, const DsiUnit& second) {
    // Without a degree Celsius on either side there is no offset to explain. Otherwise both are
    // compared again with kelvin in its place: degree Celsius against kelvin becomes kelvin
    // against kelvin, which has a factor, so the two differ by an offset only.
    if (!has_offset_unit(first) && !has_offset_unit(second)) return false;
    return !std::isnan(get_scale_factor(in_kelvin(first), in_kelvin(second)));
}

// Shared by the operations that yield a unit: an invalid result is still printed, and the status
// tells of it. The null stands for the input, as a computed unit has no argument text of its own.
int print_result(std::ostream& out, const DsiUnit& result) {
    print_line(out, unit_json(nullptr, result));
    return result.valid ? 0 : 1;
}

// The operand count must have been checked by the caller, since the operands are indexed here
// without a test.
int compute(std::string_view option, std::span<const std::string> operands, std::ostream& out) {
    DsiUnit first(operands[0]);
    // Has to return before the second operand is touched, because this operation has only one.
    if (option == "--base") return print_result(out, to_base_unit_tree(to_base_unit_tree(first)));
    // The exponent is a number and not a unit, so this case comes before the second operand is
    // parsed as one.
    if (option == "--pow") return print_result(out, unit_power(first, operands[1]));
    DsiUnit second(operands[1]);
    if (option == "--mul") return print_result(out, first * second);
    if (option == "--div") return print_result(out, first / second);

    Json line;
    const double factor = get_scale_factor(first, second);
    // The exact factor is preferred and the floating-point one is the fallback. When neither
    // exists, the fallback is NaN, which the JSON library writes as null.
    line["factor"] = calyra::units::exact_scale_factor(first, second).value_or(factor);
    auto base_unit = get_base_unit(first, second);
    line["base_unit"] = base_unit ? Json(base_unit->str()) : Json(nullptr);
    // The key is added only when it applies, to separate "same quantity, other zero" from "no
    // common quantity"; both have a null factor.
    if (std::isnan(factor) && differ_by_offset(first, second)) line["offset"] = true;
    print_line(out, line);
    return 0;
}

// The library's notices in the program's own words, as compilers write
// their warnings, rather than under the library's category names.
void report(const diagnostics::Capture& notices, std::ostream& err) {
    for (const auto& notice : notices.notices()) err << "dsi-unit: warning: " << notice.message << '\n';
}

int run_operation(std::string_view option, std::span<const std::string> operands, std::ostream& out,
                  std::ostream& err) {
    // Has to exist before the operands are parsed, so that notices raised by the parsing are
    // collected as well as those of the operation itself.
    diagnostics::Capture notices;
    int status = compute(option, operands, out);
    report(notices, err);
    return status;
}

// Returns the status, so that a caller can report and leave in a single return statement.
int usage_error(std::ostream& err, std::string_view what) {
    err << USAGE << "dsi-unit: error: " << what << '\n';
    return EXIT_USAGE;
}

// No unit text starts with "-", so such a word before "--" is an option:
// one that is not known (a misspelt "--fctor") is refused rather than read
// as a unit.
int describe_units(const Arguments& args, std::ostream& out, std::ostream& err) {
    // The views point into the argument strings, which outlive this function's use of them. Units
    // are only gathered in this loop, so a bad option late in the line is refused before any unit
    // has been printed.
    std::vector<std::string_view> units;
    bool options_done = false;
    for (const std::string& argument : args) {
        // Only the first "--" is a separator; a second one is taken as a unit, like everything
        // else after the first.
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && (argument == "-h" || argument == "--help")) {
            out << USAGE << HELP;
            return 0;
        } else if (!options_done && argument == "--version") {
            out << "dsi-unit (" << APPLICATION_NAME << ") " << release_version << '\n';
            // A lone "-" is not treated as an option and goes on to be parsed as a unit.
            return 0;
        } else if (!options_done && argument.size() > 1 && argument.starts_with('-')) {
            // An operation is looked for only in the first argument, so a known one found here
            // stands in the wrong place and gets a message of its own.
            if (find_operation(argument))
                return usage_error(err, argument + " must come first, followed by its operands");
            return usage_error(err, "unrecognized option: " + argument);
        } else {
            units.push_back(argument);
        }
    }
    if (units.empty()) return usage_error(err, "at least one UNIT is required");

    bool all_valid = true;
    for (std::string_view input : units) {
        // A fresh capture for each unit keeps its warnings apart from those of the units before
        // it.
        diagnostics::Capture notices;
        DsiUnit unit(input);
        // One invalid unit makes the final status 1, but the remaining units are still described.
        all_valid = all_valid && unit.valid;
        Json line = unit_json(input, unit);
        const std::string readable = render::readable_unit(unit);
        line["readable"] = readable.empty() ? Json(nullptr) : Json(readable);
        // Only an invalid unit gets a suggestion: "km/h" is not D-SI and leads to
        // "\kilo\metre\per\hour", while a unit that parsed well has null here. Surrounding blanks
        // are trimmed for the lookup, though "input" keeps them.
        const auto suggestion = unit.valid ? std::nullopt : units::dsi_spelling(trimmed(input));
        line["suggestion"] = suggestion ? Json(*suggestion) : Json(nullptr);
        print_line(out, line);
        report(notices, err);
        if (suggestion) err << "dsi-unit: note: did you mean «" << *suggestion << "»?\n";
    }
    return all_valid ? 0 : 1;
}

}  // namespace

int run_dsi_unit(const Arguments& arguments, Streams streams) {
    // The empty case is tested first because there is no first argument to look at then;
    // describe_units answers it with a usage error.
    const Operation* operation = arguments.empty() ? nullptr : find_operation(arguments[0]);
    try {
        if (!operation) return describe_units(arguments, streams.out, streams.err);

        // An operation was found, so there is at least one argument and skipping the first stays
        // in range. The span views the arguments without copying them.
        std::span<const std::string> operands(arguments.begin() + 1, arguments.end());
        if (operands.size() != operation->operand_count)
            return usage_error(streams.err, std::string(operation->option) + " takes " +
                                                std::to_string(operation->operand_count) +
                                                (operation->operand_count == 1 ? " operand" : " operands"));
        return run_operation(operation->option, operands, streams.out, streams.err);
    } catch (const std::exception& error) {
        // Flushed first, so that lines already printed appear ahead of the message when both
        // streams go to the same place.
        streams.out.flush();
        streams.err << error.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace calyra::cli
