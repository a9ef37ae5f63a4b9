#include "units/dsi_parser.h"

#include <iostream>

#include "support/diagnostics.h"
#include "units/dsi_addresses.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

// Collects the warnings of a parse, sending each to the diagnostics
// channel at the moment it is found.
class WarningList {
public:
    void add(std::string message) {
        diagnostics::send(diagnostics::Category::Runtime, message);
        messages_.push_back(std::move(message));
    }
    void append(std::vector<std::string>&& more) {
        for (auto& message : more) messages_.push_back(std::move(message));
    }
    std::vector<std::string> take() { return std::move(messages_); }

private:
    std::vector<std::string> messages_;
};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t pos = 0;
    while (true) {
        std::size_t found = text.find(from, pos);
        result += text.substr(pos, found - pos);
        if (found == std::string_view::npos) return result;
        result += to;
        pos = found + from.size();
    }
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string join(const std::vector<std::string>& parts, std::string_view separator, std::string_view lead = "") {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += lead;
        text += parts[i];
    }
    return text;
}

// The fragments of a fraction still to be read; the next one is at the back.
class FragmentQueue {
public:
    explicit FragmentQueue(std::vector<std::string_view> in_order) : stack_(in_order.rbegin(), in_order.rend()) {}

    bool empty() const { return stack_.empty(); }
    void push_front(std::string_view fragment) { stack_.push_back(fragment); }
    // The next fragment, or "" when none is left.
    std::string_view pop_front() {
        if (stack_.empty()) return {};
        std::string_view fragment = stack_.back();
        stack_.pop_back();
        return fragment;
    }

private:
    std::vector<std::string_view> stack_;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(separator, start);
        pieces.push_back(text.substr(start, found - start));
        if (found == std::string_view::npos) return pieces;
        start = found + 1;
    }
}

}  // namespace

DsiParser& DsiParser::instance() {
    static DsiParser parser;
    return parser;
}

std::string DsiParser::dsi_schema_url() const {
    return std::string(DSI_SCHEMA_HOST) + "/si/v" + dsi_version() + "/SI_Format.xsd";
}

std::string DsiParser::dsi_repository_url() const { return std::string(DSI_REPOSITORY_URL); }

std::tuple<std::string, std::string, std::string, std::string> DsiParser::info() const {
    std::string line = "D-SI Parser Version: Calyra DsiParser using D-SI Schema Version: " + dsi_version() +
                       "  from: " + dsi_repository_url() + " using D-SI Schema: " + dsi_schema_url() + ".";
    std::cout << line << '\n';
    return {line, dsi_version(), dsi_schema_url(), dsi_repository_url()};
}

void DsiParser::reset_to_defaults() {
    const DsiParser defaults;
    max_denominator = defaults.max_denominator;
    create_per_by_division = defaults.create_per_by_division;
}

DsiParseResult DsiParser::parse(std::string_view dsi_string) const {
    WarningList warnings;
    if (dsi_string.empty()) {
        warnings.add("Given D-SI string is empty!");
        return {"NULL", {{DsiUnitNode("", "NULL", 1, false)}}, warnings.take(), true};
    }

    std::string text(dsi_string);
    while (text.find("\\\\") != std::string::npos) {
        warnings.add("Double backslash found in string, treating as one backslash: «" + text + "»");
        text = replace_all(text, "\\\\", "\\");
    }

    if (text.front() != '\\' && text.front() != '|') return _parse_bipm_rp(text);

    if (text.front() == '|') {
        diagnostics::send(diagnostics::Category::NonDsiUnit, "Parsing a correctly marked non D-SI unit!");
        std::string unit = text.substr(1);
        return {unit, {{DsiUnitNode("", unit, 1, false)}}, {}, true};
    }

    if (text.find(' ') != std::string::npos) {
        warnings.add(
            "Given D-SI string contains spaces! If this is a space-separated list, please parse each unit "
            "separately. Removing spaces and assuming single unit.");
        std::erase(text, ' ');
    }

    auto fractions = _parse_dsi_fraction(text);
    warnings.append(std::move(fractions.warnings));
    DsiTree tree;
    tree.reserve(fractions.value.size());
    for (const auto& fraction : fractions.value) {
        auto nodes = _parse_fractionless_dsi(fraction);
        warnings.append(std::move(nodes.warnings));
        tree.push_back(std::move(nodes.value));
    }
    return {std::move(text), std::move(tree), warnings.take(), false};
}

ParseStep<std::vector<std::string>> DsiParser::_parse_dsi_fraction(std::string_view dsi_string) {
    // "\per" separates numerator and denominator; "\percent" is a unit.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while ((pos = dsi_string.find("\\per", pos)) != std::string_view::npos) {
        if (starts_with(dsi_string.substr(pos + 4), "cent")) {
            pos += 4;
            continue;
        }
        pieces.emplace_back(dsi_string.substr(start, pos - start));
        pos += 4;
        start = pos;
    }
    pieces.emplace_back(dsi_string.substr(start));

    WarningList warnings;
    std::vector<std::string> fractions;
    for (auto& piece : pieces) {
        if (piece.empty())
            warnings.add("The dsi string contains a \\per missing a numerator or denominator! Given string: " +
                         std::string(dsi_string));
        else
            fractions.push_back(std::move(piece));
    }
    if (fractions.size() > 2)
        warnings.add("The dsi string contains more than one \\per, does not match specs! Given string: " +
                     std::string(dsi_string));
    return {std::move(fractions), warnings.take()};
}

ParseStep<DsiFraction> DsiParser::_parse_fractionless_dsi(std::string_view fraction) {
    WarningList warnings;
    std::vector<std::string_view> fragments = split(fraction, '\\');
    if (fragments.front().empty())
        fragments.erase(fragments.begin());
    else
        warnings.add("String should start with \\, string given was «" + std::string(fraction) + "»");

    FragmentQueue queue(std::move(fragments));
    DsiFraction nodes;
    std::string_view current = queue.pop_front();
    while (true) {
        std::string_view prefix, unit;
        std::optional<ExponentInput> exponent;  // none: the node had no exponent fragment, so 1
        bool valid = true;

        if (PREFIX_TO_LATEX_MAP.contains(current)) {
            prefix = current;
            current = queue.pop_front();
        }
        if (DSI_UNIT_TO_LATEX_MAP.contains(current)) {
            unit = current;
            current = queue.pop_front();
        }
        std::string exponent_text;
        if (starts_with(current, "tothe")) {
            std::size_t brace = current.find_first_of("{}", 6);
            bool braced = starts_with(current, "tothe{") && brace != std::string_view::npos && current[brace] == '}';
            if (!braced) {
                exponent_text = replace_all(current, "tothe", "");
                warnings.add("The fragment " + std::string(current) +
                             " looks like an exponent, but does not contain { }! Treating " + exponent_text +
                             " as the exponent!");
                valid = false;
            } else {
                std::string_view inside = current.substr(current.find('{') + 1);
                inside = inside.substr(0, inside.find('{'));
                std::size_t first_close = inside.find('}');
                exponent_text = std::string(inside.substr(0, first_close));
                std::string_view rest = inside.substr(first_close + 1);
                rest = rest.substr(0, rest.find('}'));
                if (!rest.empty()) {
                    warnings.add("The fragment " + std::string(current) +
                                 " contained something after the } that could not be parsed! You most likely "
                                 "forgot a \\, inserting as new fragment\u2026");
                    valid = false;
                    queue.push_front(rest);
                }
            }
            if (auto value = read_rational(replace_all(exponent_text, "_", "/"))) {
                exponent = ExponentInput(best_rational_approximation(*value, 1000000));
            } else {
                warnings.add("The exponent «" + exponent_text + "» is not a number!");
                valid = false;
                exponent = ExponentInput(exponent_text);
            }
            current = queue.pop_front();
        }

        // An exponent fragment whose text was empty leaves the exponent empty too.
        bool exponent_empty = !exponent || exponent_text.empty();
        if (prefix.empty() && unit.empty() && exponent_empty) {
            unit = current;
            current = queue.pop_front();
            auto suggestions = get_closest_str(unit);
            if (!suggestions.empty())
                warnings.add("The identifier «" + std::string(unit) +
                             "» does not match any D-SI units! Did you mean one of these «" +
                             join(suggestions, ", ", "\\") + "»?");
            else
                warnings.add("The identifier «" + std::string(unit) + "» does not match any D-SI units!");
            valid = false;
        } else if (unit.empty()) {
            std::string fragments_text;
            if (!prefix.empty()) fragments_text += "\\" + std::string(prefix);
            if (!exponent_text.empty()) fragments_text += "\\tothe{" + exponent_text + "}";
            warnings.add("This D-SI unit seems to be missing the base unit! «" + fragments_text + "»");
            valid = false;
        }

        nodes.emplace_back(std::string(prefix), std::string(unit), exponent.value_or(ExponentInput(1)), valid);
        if (queue.empty() && current.empty()) break;
    }
    return {std::move(nodes), warnings.take()};
}

std::string DsiParser::dsi_str_from_nodes(const DsiTree& tree) {
    std::string text;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (i > 0) text += "\\per";
        for (const auto& node : tree[i]) text += node.str();
    }
    return text;
}

}  // namespace calyra::units
