// dsi-unit: parses D-SI unit strings and prints what the library makes of
// each, one JSON line per argument, for people writing DCCs and for scripts.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "units/dsi_unit.h"

namespace {

using calyra::units::DsiUnit;
using calyra::units::DsiUnitNode;
using Json = nlohmann::ordered_json;

constexpr std::string_view USAGE = "Usage: dsi-unit [-h] [--] UNIT...\n";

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

Warnings are also reported on standard error as they are found.

Options:
  -h, --help     show this help and exit
  --             treat every later argument as a UNIT

Exit status: 0 when every UNIT is valid, 1 otherwise, 2 on a usage error.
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

Json unit_json(std::string_view input, const DsiUnit& unit) {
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
    return json;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> units;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && (argument == "-h" || argument == "--help")) {
            std::cout << USAGE << HELP;
            return 0;
        } else {
            units.push_back(argument);
        }
    }
    if (units.empty()) {
        std::cerr << USAGE << "dsi-unit: error: at least one UNIT is required\n";
        return 2;
    }

    bool all_valid = true;
    for (std::string_view input : units) {
        DsiUnit unit(input);
        all_valid = all_valid && unit.valid;
        // Arguments are bytes; text that is not UTF-8 is shown with U+FFFD.
        std::cout << unit_json(input, unit).dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    return all_valid ? 0 : 1;
}
