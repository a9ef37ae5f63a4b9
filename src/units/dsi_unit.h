#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "units/dsi_unit_node.h"

namespace calyra::units {

// A parsed unit: its text, tree of nodes, the warnings parsing produced and
// the flags derived from them. Built from any text without ever failing.
class DsiUnit {
public:
    std::string dsi_string;
    DsiTree tree;
    std::vector<std::string> warnings;
    bool non_dsi_unit = false;
    bool valid = true;  // warnings was empty at construction
    double scale_factor = 1.0;
    // Cached hash, filled on first need by the renderings; not refreshed by
    // later changes to the tree.
    mutable std::optional<std::size_t> _hash_value;

    // Parses `text` with the shared parser. Explicit, so that a text is
    // never silently taken for a unit (a unit does not equal a text).
    explicit DsiUnit(std::string_view text);
    explicit DsiUnit(const std::string& text) : DsiUnit(std::string_view(text)) {}
    explicit DsiUnit(const char* text) : DsiUnit(std::string_view(text)) {}

    // A unit from any JSON value: a string is parsed; anything else (null,
    // a mapping, a number) cannot be, and gives an invalid unit whose only
    // warning says so.
    static DsiUnit from_json(const nlohmann::json& value);
    static DsiUnit from_json(const nlohmann::ordered_json& value);

    // A unit from a value that is not a text, described by `value_text`.
    static DsiUnit from_non_text(std::string_view value_text);

    // A unit from a ready tree, without parsing. A non-D-SI unit gets the
    // one-node tree of its text; an empty `dsi_string` with a tree gets the
    // tree's D-SI text.
    static DsiUnit from_dsi_tree(std::string dsi_string, DsiTree dsi_tree = {},
                                 std::vector<std::string> warning_messages = {}, bool non_dsi_unit = false,
                                 double scale_factor = 1.0);

    // The D-SI text: "|xyz" for a non-D-SI unit, else an optional
    // "<scale factor>*" and the nodes, with "\per" between fractions.
    std::string str() const;

private:
    DsiUnit() = default;
    // An unparsed unit whose one warning is `message`, also sent as a diagnostic.
    static DsiUnit failed_unit(std::string dsi_string, std::string message);
};

// The tree a non-D-SI unit holds: one node carrying the whole text as unit.
DsiTree non_dsi_tree(std::string unit_text);

}  // namespace calyra::units
