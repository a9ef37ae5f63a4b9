#include "units/dsi_parser.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "units/dsi_addresses.h"
#include "units/unit_mapping.h"
#include "units/warning_list.h"
#include "support/utf8.h"

namespace calyra::units {

namespace {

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

// Messages that quote the whole input show a very long one shortened in the
// middle: a string of many defects gives one message per defect, and quoting
// it in full each time would make the output grow with the square of its size.
constexpr std::size_t QUOTED_END_CHARACTERS = 100;

// Byte length of the first `count` UTF-8 characters of `text` (all of it when shorter).
std::size_t leading_bytes(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t seen = 0; pos < text.size(); ++pos) {
        if (!utf8::is_continuation(text[pos]) && seen++ == count) break;
    }
    return pos;
}

// Byte length of the last `count` UTF-8 characters of `text`.
std::size_t trailing_bytes(std::string_view text, std::size_t count) {
    std::size_t pos = text.size();
    for (std::size_t seen = 0; pos > 0 && seen < count;) {
        --pos;
        if (!utf8::is_continuation(text[pos])) ++seen;
    }
    return text.size() - pos;
}

// The input as a message quotes it: whole, or its two ends around an ellipsis.
struct QuotedInput {
    std::string_view head, gap, tail;
};

QuotedInput quoted_input(std::string_view text) {
    std::size_t head = leading_bytes(text, QUOTED_END_CHARACTERS);
    std::size_t tail = trailing_bytes(text, QUOTED_END_CHARACTERS);
    if (head + tail >= text.size()) return {text, "", ""};
    return {text.substr(0, head), "\u2026", text.substr(text.size() - tail)};
}

// One pass over the text, rather than a search that stops at every backslash.
bool has_double_backslash(std::string_view text) {
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '\\' && text[i - 1] == '\\') return true;
    return false;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The fragments of a fraction still to be read, cut from its text one at a
// time at each backslash. A fragment put back in front comes next.
class FragmentQueue {
public:
    // The fragments of `text` split at every backslash; none for `empty`.
    FragmentQueue(std::string_view text, bool empty) : rest_(text), has_more_(!empty) {}

    bool empty() const { return !has_pushed_ && !has_more_; }
    void push_front(std::string_view fragment) {
        pushed_ = fragment;
        has_pushed_ = true;
    }
    // The next fragment, or "" when none is left.
    std::string_view pop_front() {
        if (has_pushed_) {
            has_pushed_ = false;
            return pushed_;
        }
        if (!has_more_) return {};
        std::size_t found = rest_.find('\\');
        std::string_view fragment = rest_.substr(0, found);
        if (found == std::string_view::npos)
            has_more_ = false;
        else
            rest_.remove_prefix(found + 1);
        return fragment;
    }

private:
    std::string_view rest_;
    bool has_more_;
    // At most one fragment is put back before the next is taken.
    std::string_view pushed_;
    bool has_pushed_ = false;
};

// A plain whole number such as "2" or "-3", the common exponent, read
// without the general rational reader.
std::optional<std::int64_t> plain_whole_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return text.front() == '-' ? -value : value;
}

// An exponent text read by the D-SI rules: "_" is the fraction bar, and the
// value is rounded to the best fraction with a denominator up to a million.
std::optional<Rational> read_dsi_exponent(std::string_view text) {
    if (auto whole = plain_whole_number(text)) return Rational(*whole);
    auto value = read_rational(replace_all(text, "_", "/"));
    if (!value) return std::nullopt;
    return best_rational_approximation(*value, 1000000);
}

// The result for a text that is no D-SI unit: one invalid node holding it.
DsiParseResult non_dsi_result(std::string text, std::vector<std::string> warnings) {
    DsiTree tree(1);
    tree[0].emplace_back("", text, 1, false);
    return {std::move(text), std::move(tree), std::move(warnings), true};
}

// Units rarely have more than a numerator and a denominator.
using FractionTexts = boost::container::small_vector<std::string_view, 2>;

// The pieces of `dsi_string` between the "\per" separators, views into it.
FractionTexts split_fractions(std::string_view dsi_string, WarningList& warnings) {
    // "\\per" separates numerator and denominator; "\\percent" is a unit.
    FractionTexts fractions;
    auto take_piece = [&](std::string_view piece) {
        if (!piece.empty()) {
            fractions.push_back(piece);
            return;
        }
        QuotedInput quoted = quoted_input(dsi_string);
        warnings.add({"The dsi string contains a \\per missing a numerator or denominator! Given string: ",
                      quoted.head, quoted.gap, quoted.tail});
    };
    std::size_t start = 0;
    std::size_t pos = 0;
    while ((pos = dsi_string.find("\\per", pos)) != std::string_view::npos) {
        if (starts_with(dsi_string.substr(pos + 4), "cent")) {
            pos += 4;
            continue;
        }
        take_piece(dsi_string.substr(start, pos - start));
        pos += 4;
        start = pos;
    }
    take_piece(dsi_string.substr(start));

    if (fractions.size() > 2) {
        QuotedInput quoted = quoted_input(dsi_string);
        warnings.add({"The dsi string contains more than one \\per, does not match specs! Given string: ",
                      quoted.head, quoted.gap, quoted.tail});
    }
    return fractions;
}

// The suggestions for an unrecognised identifier, as the message quotes them.
std::string suggestion_text(const std::vector<std::string>& suggestions) {
    std::string text;
    for (const auto& suggestion : suggestions) {
        if (!text.empty()) text += ", ";
        text += "\\";
        text += suggestion;
    }
    return text;
}

// The SI prefixes the gram, never the kilogram, and prefixes are never
// compounded (SI Brochure 3): "\milli\kilogram" is a gram.
std::string prefixed_kilogram_warning(std::string_view prefix) {
    const auto power = [](double scale) { return static_cast<int>(std::lround(std::log10(scale))); };
    const auto& prefixes = *DSI_CONVENTIONAL_PREFIX_MAP;
    const auto named = [&](auto test) { return std::find_if(prefixes.begin(), prefixes.end(), test); };
    std::string message = "The kilogram takes no prefix: prefixes are applied to the gram, so «\\";
    message.append(prefix).append("\\kilogram» ");
    // A binary prefix has no decimal counterpart to name.
    const auto own = named([&](const PrefixRow& row) { return row.keyword == prefix; });
    const auto same_mass = own == prefixes.end()
                               ? prefixes.end()
                               : named([&](const PrefixRow& row) { return power(row.scale) == power(own->scale) + 3; });
    if (same_mass == prefixes.end()) return message + "is to be written with \\gram!";
    return message + "is «" + (same_mass->keyword.empty() ? "" : "\\") + same_mass->keyword + "\\gram»!";
}

// The nodes of one fraction text.
DsiFraction parse_fraction(std::string_view fraction, WarningList& warnings) {
    // The text before the first backslash is a fragment too, and a defect.
    bool leading_backslash = fraction.starts_with('\\');
    if (!fraction.empty() && !leading_backslash)
        warnings.add({"String should start with \\, string given was «", fraction, "»"});
    FragmentQueue queue(leading_backslash ? fraction.substr(1) : fraction, fraction.empty());
    DsiFraction nodes;
    // Rarely more nodes than fragments.
    nodes.reserve(static_cast<std::size_t>(std::count(fraction.begin(), fraction.end(), '\\')) + 1);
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
                warnings.add({"The fragment ", current, " looks like an exponent, but does not contain { }! Treating ",
                              exponent_text, " as the exponent!"});
                valid = false;
            } else {
                std::string_view inside = current.substr(current.find('{') + 1);
                inside = inside.substr(0, inside.find('{'));
                std::size_t first_close = inside.find('}');
                exponent_text = std::string(inside.substr(0, first_close));
                std::string_view rest = inside.substr(first_close + 1);
                rest = rest.substr(0, rest.find('}'));
                if (!rest.empty()) {
                    warnings.add({"The fragment ", current,
                                  " contained something after the } that could not be parsed! You most likely "
                                  "forgot a \\, inserting as new fragment\u2026"});
                    valid = false;
                    queue.push_front(rest);
                }
            }
            if (auto value = read_dsi_exponent(exponent_text)) {
                exponent = ExponentInput(std::move(*value));
            } else {
                warnings.add({"The exponent «", exponent_text, "» is not a number!"});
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
                warnings.add({"The identifier «", unit,
                              "» does not match any D-SI units! Did you mean one of these «",
                              suggestion_text(suggestions), "»?"});
            else
                warnings.add({"The identifier «", unit, "» does not match any D-SI units!"});
            valid = false;
        } else if (unit == "kilogram" && !prefix.empty()) {
            warnings.add({prefixed_kilogram_warning(prefix)});
            valid = false;
        } else if (unit.empty()) {
            std::string_view prefix_mark = prefix.empty() ? "" : "\\";
            bool has_exponent = !exponent_text.empty();
            warnings.add({"This D-SI unit seems to be missing the base unit! «", prefix_mark, prefix,
                          has_exponent ? "\\tothe{" : "", exponent_text, has_exponent ? "}" : "", "»"});
            valid = false;
        }

        nodes.emplace_back(std::string(prefix), std::string(unit), std::move(exponent).value_or(ExponentInput(1)),
                           valid);
        if (queue.empty() && current.empty()) break;
    }
    return nodes;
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

void DsiParser::set_max_denominator(std::int64_t bound) {
    if (bound < 1) throw ValueError("max_denominator should be at least 1");
    max_denominator_ = bound;
}

void DsiParser::reset_to_defaults() {
    const DsiParser defaults;
    max_denominator_ = defaults.max_denominator_;
    create_per_by_division = defaults.create_per_by_division;
}

DsiParseResult DsiParser::parse(std::string_view dsi_string) const {
    WarningList warnings;
    if (dsi_string.empty()) {
        warnings.add({"Given D-SI string is empty!"});
        return non_dsi_result("NULL", warnings.take());
    }

    std::string text(dsi_string);
    while (has_double_backslash(text)) {
        QuotedInput quoted = quoted_input(text);
        warnings.add({"Double backslash found in string, treating as one backslash: «", quoted.head, quoted.gap,
                      quoted.tail, "»"});
        text = replace_all(text, "\\\\", "\\");
    }

    if (text.front() != '\\' && text.front() != '|') return _parse_bipm_rp(text);

    if (text.front() == '|') {
        diagnostics::send(diagnostics::Category::NonDsiUnit, "Parsing a correctly marked non D-SI unit!");
        return non_dsi_result(text.substr(1), {});
    }

    if (text.find(' ') != std::string::npos) {
        warnings.add(
            {"Given D-SI string contains spaces! If this is a space-separated list, please parse each unit "
             "separately. Removing spaces and assuming single unit."});
        std::erase(text, ' ');
    }

    auto fractions = split_fractions(text, warnings);
    DsiTree tree;
    tree.reserve(fractions.size());
    for (std::string_view fraction : fractions) tree.push_back(parse_fraction(fraction, warnings));
    return {std::move(text), std::move(tree), warnings.take(), false};
}

ParseStep<std::vector<std::string_view>> DsiParser::_parse_dsi_fraction(std::string_view dsi_string) {
    WarningList warnings;
    auto fractions = split_fractions(dsi_string, warnings);
    return {std::vector<std::string_view>(fractions.begin(), fractions.end()), warnings.take()};
}

ParseStep<DsiFraction> DsiParser::_parse_fractionless_dsi(std::string_view fraction) {
    WarningList warnings;
    DsiFraction nodes = parse_fraction(fraction, warnings);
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
