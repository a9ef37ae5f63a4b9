#pragma once

// What the good-practice rules are written with: their identifiers, the
// recorder of their findings, and readers of the schema-less tree that give
// up quietly on what a document that is not schema-valid holds instead.

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/finding.h"
#include "xml/element_positions.h"

namespace calyra::practice {

using Json = nlohmann::ordered_json;

// The rules, in the order of practice_rules() and of their findings.
enum class RuleId {
    dates,
    receipt_date,
    country_code,
    language_code,
    language_declared,
    language_once,
    mandatory_language,
    list_spacing,
    list_lengths,
    uncertainty,
    release,
    methods,
    main_signer,
};
inline constexpr std::size_t RULE_COUNT = static_cast<std::size_t>(RuleId::main_signer) + 1;

// Collects findings rule by rule, each at its element's place.
class Recorder {
public:
    explicit Recorder(const xml::ElementPositions& positions) : positions_(positions) {}

    void add(RuleId rule, std::string_view path, std::string reason);
    // The same, for an element whose start is known already.
    void add(RuleId rule, std::string_view path, std::string reason, std::optional<xml::TextPosition> position);

    // Where the element at `path` starts; nothing for a path too long to be
    // shown whole (looking one up costs its length).
    std::optional<xml::TextPosition> position_of(std::string_view path) const;

    // All findings, rule by rule.
    std::vector<Finding> take();

private:
    const xml::ElementPositions& positions_;
    std::array<std::vector<Finding>, RULE_COUNT> findings_;
};

// A value quoted for a message, cut short when it is long: a finding shows
// what is wrong, not the whole of a hostile document.
std::string shown_value(std::string_view value);

// The name after the prefix: "dcc:quantity" -> "quantity".
std::string_view local_name(std::string_view key);

bool is_element_key(std::string_view key);

// The text an element holds, as the schema reads simple content: an
// element decoded to text, an empty one (""), or one with attributes and
// character data only. Nothing for an element with child elements.
std::optional<std::string_view> element_text(const Json& value);

// The first child element of `element` with this local name.
struct Child {
    std::string_view key;
    const Json* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};
Child child(const Json& element, std::string_view name);

// The only element under a key: nothing when the element repeats (a list),
// which the schema forbids where the rules look for a single one.
const Json* single(const Child& found);

// Calls visit(item, index) for each element under a key: once with NO_INDEX
// for a single element, with its place (from 0) for each of repeated ones.
inline constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);

template <class Visit>
void for_each_element(const Json& value, Visit&& visit) {
    if (!value.is_array()) {
        visit(value, NO_INDEX);
        return;
    }
    for (std::size_t i = 0; i < value.size(); ++i) visit(value[i], i);
}

bool is_xml_space(char c);

// The items of an XML list: the text split at runs of white space.
template <class Visit>
void for_each_list_item(std::string_view text, Visit&& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_xml_space(text[end])) ++end;
        if (end > at) visit(text.substr(at, end - at));
        at = end;
    }
}
std::size_t count_list_items(std::string_view text);

// An xs:double in its lexical form ("-1.5E3", "INF", "NaN"), or nothing.
std::optional<double> read_double(std::string_view text);

// A path being walked: names are appended on the way down and cut off on
// the way back, so that only a finding pays for a copy. An element that has
// siblings of its name gets its index, "/dcc:a[2]".
class PathGuard {
public:
    PathGuard(std::string& path, std::string_view key, std::size_t index = NO_INDEX);
    ~PathGuard() { path_.resize(size_); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::string& path_;
    std::size_t size_;
};

// The path of a child element: "{path}/{key}" or "{path}/{key}[i]".
std::string child_path(const std::string& path, std::string_view key, std::size_t index = NO_INDEX);

}  // namespace calyra::practice
