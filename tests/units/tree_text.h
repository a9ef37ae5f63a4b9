#pragma once

#include <string>

#include "units/dsi_unit_node.h"

namespace calyra::units::testing {

// A compact text of a tree for tables of expected parses: nodes as
// "prefix:unit^exponent", "!" after an invalid node, fractions split by " / ".
inline std::string tree_text(const DsiTree& tree) {
    std::string text;
    for (std::size_t f = 0; f < tree.size(); ++f) {
        if (f > 0) text += " / ";
        for (std::size_t n = 0; n < tree[f].size(); ++n) {
            const auto& node = tree[f][n];
            if (n > 0) text += " ";
            if (!node.prefix.empty()) text += node.prefix + ":";
            text += node.unit;
            std::string exponent = exponent_text(node.exponent);
            if (exponent != "1") text += "^" + exponent;
            if (!node.valid) text += "!";
        }
    }
    return text;
}

}  // namespace calyra::units::testing
