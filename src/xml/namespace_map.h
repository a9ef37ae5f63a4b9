#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra::xml {

// An ordered map from namespace prefix to namespace URI. Order is the order
// in which prefixes were first bound; the empty prefix stands for the
// default namespace. Maps hold a handful of entries, so lookups are linear.
class NamespaceMap {
public:
    using Entry = std::pair<std::string, std::string>;  // prefix, URI

    NamespaceMap() = default;
    NamespaceMap(std::initializer_list<Entry> entries) {
        for (const auto& [prefix, uri] : entries) set(prefix, uri);
    }

    // Binds `prefix` to `uri`; a prefix bound before keeps its place.
    void set(std::string_view prefix, std::string_view uri) {
        if (auto* entry = find_entry(prefix))
            entry->second = uri;
        else
            entries_.emplace_back(prefix, uri);
    }

    // Appends the binding unless the prefix is bound already; true when it did.
    bool add_if_absent(std::string_view prefix, std::string_view uri) {
        if (contains(prefix)) return false;
        entries_.emplace_back(prefix, uri);
        return true;
    }

    bool contains(std::string_view prefix) const { return find(prefix).has_value(); }

    std::optional<std::string> find(std::string_view prefix) const {
        for (const auto& [key, uri] : entries_)
            if (key == prefix) return uri;
        return std::nullopt;
    }

    bool has_uri(std::string_view uri) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.second == uri; });
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

    friend bool operator==(const NamespaceMap&, const NamespaceMap&) = default;

private:
    Entry* find_entry(std::string_view prefix) {
        for (auto& entry : entries_)
            if (entry.first == prefix) return &entry;
        return nullptr;
    }

    std::vector<Entry> entries_;
};

}  // namespace calyra::xml
