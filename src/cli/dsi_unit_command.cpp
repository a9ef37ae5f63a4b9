#include "cli/dsi_unit_command.h"

#include <charconv>
#include <ostream>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_render.h"

namespace calyra::cli {

namespace {

using calyra::units::DsiUnit;
using calyra::units::DsiUnitNode;
using Json = nlohmann::ordered_json;

constexpr std::string_view USAGE =
    "Usage: dsi-unit [-h] [--] UNIT...\n"
    "       dsi-unit (--mul A B | --div A B | --pow A E | --base A | --factor A B)\n";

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
  pid            persistent identifier address of the unit
  repr           short text for display: utf8, "INVALID", " N WARNINGS"
  errors         for each of the five renderings above that failed (it is
                 null then), the message of the failure

Warnings are also reported on standard error as they are found.

Options:
  -h, --help     show this help and exit
  --             treat every later argument as a UNIT

Operations, each printing one line (the resulting unit, with "input" null):
  --mul A B      the product of units A and B
  --div A B      the quotient of A by B
  --pow A E      A raised to E: a whole number, a fraction "n/d" or a decimal
  --base A       A in base units, after the conversions needed to reach them
  --factor A B   {"factor": f, "base_unit": u}: f times A is one B, and u is
                 the D-SI string of the base unit both share (null and null
                 when A and B do not measure the same quantity)

Exit status: 0 when every UNIT (or the result) is valid, 1 otherwise or when
an operation fails (its message on standard error), 2 on a usage error.
)";

Json node_json(const DsiUnitNode& node) {
    Json json;
    json["prefix"] = node.prefix;
    json["unit"] = node.unit;
    json["exponent"] = calyra::units::exponent_text(node.exponent);
    json["valid"] = node.valid;
    json["scale_factor"] = node.scale_factor;
    return json;
}

// Adds one rendering; one that fails is null, with its message under "errors".
template <typename Render>
void add_rendering(Json& json, Json& errors, const char* key, Render render) {
    try {
        json[key] = render();
    } catch (const std::exception& error) {
        json[key] = nullptr;
        errors[key] = error.what();
    }
}

Json unit_json(const Json& input, const DsiUnit& unit) {
    Json tree = Json::array();
    for (const auto& fraction : unit.tree) {
        Json nodes = Json::array();
        for (const auto& node : fraction) nodes.push_back(node_json(node));
        tree.push_back(std::move(nodes));
    }
    Json json;
    json["input"] = input;
    json["dsi_string"] = unit.dsi_string;
    json["str"] = unit.str();
    json["valid"] = unit.valid;
    json["non_dsi_unit"] = unit.non_dsi_unit;
    json["scale_factor"] = unit.scale_factor;
    json["warnings"] = unit.warnings;
    json["tree"] = std::move(tree);

    Json errors = Json::object();
    add_rendering(json, errors, "utf8", [&] { return to_utf8(unit); });
    add_rendering(json, errors, "latex", [&] { return to_latex(unit); });
    add_rendering(json, errors, "sirp", [&] { return to_sirp(unit); });
    add_rendering(json, errors, "pid", [&] { return to_sirp(unit, true); });
    add_rendering(json, errors, "repr", [&] { return repr(unit); });
    json["errors"] = std::move(errors);
    return json;
}

void print_line(std::ostream& out, const Json& json) {
    // Arguments are bytes; text that is not UTF-8 is shown with U+FFFD.
    out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

// A whole number, a fraction "n/d" or a decimal; anything else is passed on
// as text, which the power refuses as no real number.
DsiUnit unit_power(const DsiUnit& unit, std::string_view text) {
    if (text.find('/') != std::string_view::npos)
        if (auto fraction = calyra::units::read_rational(text)) return pow(unit, *fraction);
    std::string_view number = text.starts_with('+') ? text.substr(1) : text;
    const char* first = number.data();
    const char* last = first + number.size();
    long long whole = 0;
    if (auto [end, error] = std::from_chars(first, last, whole); error == std::errc() && end == last)
        return pow(unit, whole);
    double decimal = 0;
    if (auto [end, error] = std::from_chars(first, last, decimal); error == std::errc() && end == last)
        return pow(unit, decimal);
    return pow(unit, std::string(text));
}

struct Operation {
    std::string_view option;
    std::size_t operand_count;
};

constexpr Operation OPERATIONS[] = {{"--mul", 2}, {"--div", 2}, {"--pow", 2}, {"--base", 1}, {"--factor", 2}};

const Operation* find_operation(std::string_view option) {
    for (const auto& operation : OPERATIONS)
        if (operation.option == option) return &operation;
    return nullptr;
}

int print_result(std::ostream& out, const DsiUnit& result) {
    print_line(out, unit_json(nullptr, result));
    return result.valid ? 0 : 1;
}

int run_operation(std::string_view option, std::span<const std::string> operands, std::ostream& out) {
    DsiUnit first(operands[0]);
    if (option == "--base") return print_result(out, to_base_unit_tree(to_base_unit_tree(first)));
    if (option == "--pow") return print_result(out, unit_power(first, operands[1]));
    DsiUnit second(operands[1]);
    if (option == "--mul") return print_result(out, first * second);
    if (option == "--div") return print_result(out, first / second);

    Json line;
    line["factor"] = get_scale_factor(first, second);
    auto base_unit = get_base_unit(first, second);
    line["base_unit"] = base_unit ? Json(base_unit->str()) : Json(nullptr);
    print_line(out, line);
    return 0;
}

// One JSON line per UNIT argument.
int describe_units(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string_view> units;
    bool options_done = false;
    for (const std::string& argument : args) {
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && (argument == "-h" || argument == "--help")) {
            out << USAGE << HELP;
            return 0;
        } else {
            units.push_back(argument);
        }
    }
    if (units.empty()) {
        err << USAGE << "dsi-unit: error: at least one UNIT is required\n";
        return 2;
    }

    bool all_valid = true;
    for (std::string_view input : units) {
        DsiUnit unit(input);
        all_valid = all_valid && unit.valid;
        print_line(out, unit_json(input, unit));
    }
    return all_valid ? 0 : 1;
}

}  // namespace

int run_dsi_unit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Operation* operation = args.empty() ? nullptr : find_operation(args[0]);
    if (!operation) return describe_units(args, out, err);

    std::span<const std::string> operands(args.begin() + 1, args.end());
    if (operands.size() != operation->operand_count) {
        err << USAGE << "dsi-unit: error: " << operation->option << " takes " << operation->operand_count
            << (operation->operand_count == 1 ? " operand\n" : " operands\n");
        return 2;
    }
    try {
        return run_operation(operation->option, operands, out);
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        return 1;
    }
}

}  // namespace calyra::cli
