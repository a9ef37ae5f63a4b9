#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/keyed_hash.h"
#include "xml/text_position.h"

namespace calyra::xml {

// Where each element of a document read by read_schemaless starts, looked
// up by the element path of the decoded tree: "/" + qualified name for each
// element passed through, "[i]" (from 0) after the name of an element that
// has siblings of the same name, as the content search writes them.
class ElementPositions {
public:
    // The start of the element at `element_path`. A path ending in an
    // attribute ("/@refType") or in character data ("/#text") gives the
    // element that holds it. Nothing for a path naming no element.
    std::optional<TextPosition> find(std::string_view element_path) const;

    // Records an element as the reader meets it, in document order: the
    // node of its parent (NO_PARENT for the root), its qualified name and
    // where it starts. Gives the element's node.
    static constexpr std::uint32_t NO_PARENT = UINT32_MAX;
    std::uint32_t add(std::uint32_t parent, std::string_view name, TextPosition position);

private:
    struct Key {
        std::uint32_t parent;
        std::uint32_t name;
        std::uint32_t ordinal;  // from 0 among the siblings of the same name
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::uint64_t high = (static_cast<std::uint64_t>(key.parent) << 32) | key.name;
            return std::hash<std::uint64_t>{}(high * 0x9E3779B97F4A7C15ULL ^ key.ordinal);
        }
    };
    struct SiblingHash {
        std::size_t operator()(std::uint64_t key) const { return std::hash<std::uint64_t>{}(key); }
    };

    std::optional<std::uint32_t> name_id(std::string_view name) const;

    std::vector<TextPosition> positions_;
    TextMap<std::uint32_t> name_ids_;
    std::unordered_map<std::uint64_t, std::uint32_t> same_name_count_;  // (parent, name) -> siblings so far
    std::unordered_map<Key, std::uint32_t, KeyHash> nodes_;
};

}  // namespace calyra::xml
