/*
 * Builds the JSON object in two stages: plain fields and the nested tree are copied directly, then
 * each rendering runs inside its own catch. A renderer that throws costs only its own entry, while
 * an exception from the first stage leaves unit_json without a result.
 */
#include "units/dsi_unit_json.h"

#include <stdexcept>

#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_render.h"

namespace calyra::units {

namespace {

using Json = nlohmann::ordered_json;

Json node_json(const DsiUnitNode& node) {
    Json json;
    json["prefix"] = node.prefix;
    json["unit"] = node.unit;
    // Written as text, so that 1/3 stays exact.
    json["exponent"] = exponent_text(node.exponent);
    json["valid"] = node.valid;
    json["scale_factor"] = node.scale_factor;
    return json;
}

template <typename Render>
void add_rendering(Json& json, Json& errors, const char* key, Render render) {
    try {
        json[key] = render();
    } catch (const std::exception& error) {
        json[key] = nullptr;
        errors[key] = error.what();
    }
}

}  // namespace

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

    // Starts as an object, so that a unit without failures gets {} rather than null.
    Json errors = Json::object();
    add_rendering(json, errors, "utf8", [&] { return to_utf8(unit); });
    add_rendering(json, errors, "latex", [&] { return to_latex(unit); });
    // Also fills the unit's hash cache, const or not, and may announce a fractional exponent.
    add_rendering(json, errors, "sirp", [&] { return to_sirp(unit); });
    // to_pid returns an empty optional for an invalid or non-D-SI unit; throwing gives that case a
    // null and a message too.
    add_rendering(json, errors, "pid", [&] {
        if (auto pid = to_pid(unit)) return Json(*pid);
        throw std::invalid_argument("An invalid unit has no identifier.");
    });
    add_rendering(json, errors, "repr", [&] { return repr(unit); });
    json["errors"] = std::move(errors);
    return json;
}

}  // namespace calyra::units
