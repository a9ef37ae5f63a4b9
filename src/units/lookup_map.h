#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra::units {

// A read-mostly map that remembers the order in which keys were first
// entered, like the tables it is built from. Assigning an existing key
// replaces its value in place; the key keeps its position.
//
// The parsers look up every fragment of a unit string here, so the index is
// an open-addressing table at most half full, with a hash that suits short
// keywords: a lookup is usually one hash, one probe and one comparison.
template <typename Key, typename Value>
class LookupMap {
public:
    using Entry = std::pair<Key, Value>;

    void assign(Key key, Value value) {
        std::size_t hash = hash_of(key);
        if (const Slot* slot = slot_of(key, hash); slot && slot->entry != EMPTY) {
            entries_[slot->entry].second = std::move(value);
            return;
        }
        entries_.emplace_back(std::move(key), std::move(value));
        if (2 * entries_.size() > slots_.size())
            rebuild_index(4 * entries_.size());
        else
            place(hash, entries_.size() - 1);
    }

    // The value of `key`, or nullptr when the key is absent.
    template <typename K>
    const Value* find(const K& key) const {
        const Slot* slot = slot_of(key, hash_of(key));
        return slot && slot->entry != EMPTY ? &entries_[slot->entry].second : nullptr;
    }

    template <typename K>
    bool contains(const K& key) const {
        return find(key) != nullptr;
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
    static constexpr std::size_t EMPTY = SIZE_MAX;

    struct Slot {
        std::size_t hash = 0;
        std::size_t entry = EMPTY;
    };

    // FNV-1a: a few cycles for a keyword, and spread well enough for a
    // table of a few dozen of them.
    static std::size_t hash_of(std::string_view text) {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>(hash ^ (hash >> 32));
    }
    static std::size_t hash_of(double number) { return std::hash<double>{}(number); }

    // The slot that holds `key`, or the empty slot where it would go;
    // nullptr while the table is empty.
    template <typename K>
    const Slot* slot_of(const K& key, std::size_t hash) const {
        if (slots_.empty()) return nullptr;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == EMPTY || (slot.hash == hash && entries_[slot.entry].first == key)) return &slot;
        }
    }

    void place(std::size_t hash, std::size_t entry) {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].entry != EMPTY) i = (i + 1) & mask;
        slots_[i] = {hash, entry};
    }

    // A power of two at least `minimum` slots, refilled from the entries.
    void rebuild_index(std::size_t minimum) {
        std::size_t size = 8;
        while (size < minimum) size *= 2;
        slots_.assign(size, Slot{});
        for (std::size_t entry = 0; entry < entries_.size(); ++entry) place(hash_of(entries_[entry].first), entry);
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

}  // namespace calyra::units
