#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calyra::units {

// A read-mostly map that remembers the order in which keys were first
// entered, like the tables it is built from. Assigning an existing key
// replaces its value in place; the key keeps its position.
template <typename Key, typename Value>
class LookupMap {
public:
    using Entry = std::pair<Key, Value>;

    void assign(Key key, Value value) {
        if (auto found = index_.find(key); found != index_.end()) {
            entries_[found->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(std::move(key), std::move(value));
    }

    // The value of `key`, or nullptr when the key is absent.
    template <typename K>
    const Value* find(const K& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }

    template <typename K>
    bool contains(const K& key) const {
        return index_.find(key) != index_.end();
    }

    // The value of `key`; throws std::out_of_range when the key is absent.
    template <typename K>
    const Value& at(const K& key) const {
        if (const Value* value = find(key)) return *value;
        throw std::out_of_range("key not in lookup map");
    }

    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    // Lets text keys be looked up by std::string_view without a copy.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
        std::size_t operator()(double number) const { return std::hash<double>{}(number); }
    };
    using Index = std::conditional_t<std::is_same_v<Key, std::string>,
                                     std::unordered_map<Key, std::size_t, Hash, std::equal_to<>>,
                                     std::unordered_map<Key, std::size_t>>;

    std::vector<Entry> entries_;
    Index index_;
};

}  // namespace calyra::units
