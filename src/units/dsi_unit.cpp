/*
 * Builds units from text, JSON or a ready tree, and writes them back as D-SI text. Text goes
 * through the shared parser, whose result is moved into the unit. A JSON value that is not a
 * string, or an exception while parsing, ends in failed_unit instead. Whichever way a unit is
 * built, it starts out valid exactly when its warnings are empty.
 */
#include "units/dsi_unit.h"

#include <nlohmann/json.hpp>

#include "support/diagnostics.h"
#include "support/number_text.h"
#include "units/dsi_parser.h"

namespace calyra::units {

namespace {

template <typename Json>
DsiUnit unit_from_json(const Json& value) {
    if (value.is_string()) return DsiUnit(value.template get_ref<const std::string&>());
    // The replace handler substitutes invalid UTF-8 inside the value, where the default handler
    // would make dump throw.
    return DsiUnit::from_non_text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

DsiTree non_dsi_tree(std::string unit_text) {
    DsiTree tree(1);
    tree[0].emplace_back("", std::move(unit_text), 1, false);
    return tree;
}

DsiUnit::DsiUnit(std::string_view text) {
    try {
        auto result = DsiParser::instance().parse(text);
        dsi_string = std::move(result.dsi_string);
        tree = std::move(result.tree);
        warnings = std::move(result.warnings);
        non_dsi_unit = result.non_dsi_unit;
        // Reads the member, since result.warnings has already been moved from.
        valid = warnings.empty();
    } catch (const std::exception& error) {
        // Parsing is meant never to fail; should it still, the unit keeps the
        // text and reports the failure instead of passing it on.
        *this = failed_unit(std::string(text), error.what());
    }
}

DsiUnit DsiUnit::from_json(const nlohmann::json& value) { return unit_from_json(value); }
DsiUnit DsiUnit::from_json(const nlohmann::ordered_json& value) { return unit_from_json(value); }

DsiUnit DsiUnit::from_non_text(std::string_view value_text) {
    return failed_unit("", "Given D-SI string is not a text: «" + std::string(value_text) + "»");
}

DsiUnit DsiUnit::failed_unit(std::string dsi_string, std::string message) {
    // Sent before the message is moved into the warnings below.
    diagnostics::send(diagnostics::Category::General, message);
    DsiUnit unit;
    unit.dsi_string = std::move(dsi_string);
    unit.warnings = {std::move(message)};
    unit.valid = false;
    return unit;
}

DsiUnit DsiUnit::from_dsi_tree(std::string dsi_string, DsiTree dsi_tree, std::vector<std::string> warning_messages,
                               bool non_dsi_unit, double scale_factor) {
    // A non-D-SI unit discards the tree passed in. This has to run before dsi_string is moved into
    // the unit, as both branches use it.
    if (non_dsi_unit)
        dsi_tree = non_dsi_tree(dsi_string);
    else if (dsi_string.empty() && !dsi_tree.empty())
        dsi_string = DsiParser::dsi_str_from_nodes(dsi_tree);

    DsiUnit unit;
    unit.dsi_string = std::move(dsi_string);
    unit.tree = std::move(dsi_tree);
    unit.warnings = std::move(warning_messages);
    unit.non_dsi_unit = non_dsi_unit;
    unit.valid = unit.warnings.empty();
    unit.scale_factor = scale_factor;
    return unit;
}

std::string DsiUnit::str() const {
    // "xyz" and "|xyz" both give "|xyz"; the scale factor is not written here.
    if (non_dsi_unit) return dsi_string.starts_with('|') ? dsi_string : "|" + dsi_string;

    std::string text;
    // A factor of 2.5 puts "2.5*" before the nodes, while exactly 1.0 writes nothing.
    if (scale_factor != 1.0) text += shortest_number_text(scale_factor) + "*";
    // Every fraction is written, so that a tree of three or more fractions
    // (which the parser warned about) reads back the same.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (i > 0) text += "\\per";
        for (const auto& node : tree[i]) text += node.str();
    }
    return text;
}

}  // namespace calyra::units
