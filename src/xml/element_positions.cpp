/*
 * Indexes element start positions by parent node, name and ordinal, so that a path is resolved one
 * step at a time by hash lookups. Adding an element numbers its name, counts it among its siblings
 * of that name and returns its node, which the caller passes as the parent of the elements inside
 * it. A node is an index into the list of positions.
 */
#include "xml/element_positions.h"

#include <charconv>

namespace calyra::xml {
namespace {

// Parent in the high half, name in the low half: parent 1 and name 2 give 0x100000002, so no two
// pairs share a key.
std::uint64_t sibling_key(std::uint32_t parent, std::uint32_t name) {
    return (static_cast<std::uint64_t>(parent) << 32) | name;
}

// One step of an element path: a name and, after it, "[i]" or nothing.
struct Step {
    std::string_view name;
    std::uint32_t ordinal = 0;
};

// "b[2]" gives name "b" and ordinal 2; plain "b" gives ordinal 0, the same as "b[0]". Empty,
// non-numeric or too large ordinals give nothing.
std::optional<Step> read_step(std::string_view text) {
    Step step{text};
    if (!text.ends_with(']')) return step;
    auto open = text.rfind('[');
    if (open == std::string_view::npos) return std::nullopt;
    auto digits = text.substr(open + 1, text.size() - open - 2);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), step.ordinal);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    step.name = text.substr(0, open);
    return step;
}

}  // namespace

std::uint32_t ElementPositions::add(std::uint32_t parent, std::string_view name, TextPosition position) {
    auto [found, inserted] = name_ids_.try_emplace(std::string(name), static_cast<std::uint32_t>(name_ids_.size()));
    // A new key starts at zero, so the first "b" under a parent gets 0 and the second gets 1.
    std::uint32_t ordinal = same_name_count_[sibling_key(parent, found->second)]++;
    auto node = static_cast<std::uint32_t>(positions_.size());
    positions_.push_back(position);
    nodes_.emplace(Key{parent, found->second, ordinal}, node);
    return node;
}

std::optional<std::uint32_t> ElementPositions::name_id(std::string_view name) const {
    auto found = name_ids_.find(std::string(name));
    if (found == name_ids_.end()) return std::nullopt;
    return found->second;
}

std::optional<TextPosition> ElementPositions::find(std::string_view element_path) const {
    if (!element_path.starts_with('/')) return std::nullopt;
    std::uint32_t node = NO_PARENT;
    std::size_t start = 1;
    // The `<=` admits an empty last step, so "/a/" looks up an empty name instead of passing for
    // "/a".
    while (start <= element_path.size()) {
        std::size_t slash = element_path.find('/', start);
        if (slash == std::string_view::npos) slash = element_path.size();
        std::string_view text = element_path.substr(start, slash - start);
        start = slash + 1;
        // Attributes and character data belong to the element before them.
        if (node != NO_PARENT && (text.starts_with('@') || text.starts_with('#'))) break;
        auto step = read_step(text);
        if (!step) return std::nullopt;
        auto name = name_id(step->name);
        // A name that was never recorded cannot be part of a path, so the lookup ends without
        // adding it.
        if (!name) return std::nullopt;
        auto found = nodes_.find(Key{node, *name, step->ordinal});
        if (found == nodes_.end()) return std::nullopt;
        node = found->second;
    }
    if (node == NO_PARENT) return std::nullopt;
    return positions_[node];
}

}  // namespace calyra::xml
