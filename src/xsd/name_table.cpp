/*
 * Numbers names through an open-addressing hash table with linear probing. Slots hold numbers,
 * entries hold hash and text position, and the probe ends at the name or at a free slot.
 */
#include "xsd/name_table.h"

#include <bit>

#include "support/keyed_hash.h"

namespace calyra::xsd::detail {

std::uint32_t NameTable::intern(const char16_t* name) {
    std::u16string_view key(name);
    std::uint64_t hash = keyed_hash(key.data(), key.size() * sizeof(char16_t));

    // Keeps at least half the slots free so that probing ends: 64 slots take 32 names, and the
    // next call doubles them.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slot_of(hash);; slot = (slot + 1) & mask) {
        std::uint32_t taken = slots_[slot];
        if (taken == 0) {
            auto id = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back({hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(key.size())});
            // May move the buffer, which invalidates views that text() returned earlier.
            texts_.append(key);
            slots_[slot] = id + 1;
            return id;
        }
        if (entries_[taken - 1].hash == hash && text(taken - 1) == key) return taken - 1;
    }
}

// The hash's top bits after a multiplication, which mixes all of them in.
std::size_t NameTable::slot_of(std::uint64_t hash) const {
    // For 64 slots the shift is 58, leaving six bits, 0 to 63.
    return (hash * 0x9E3779B97F4A7C15u) >> (64 - std::countr_zero(slots_.size()));
}

void NameTable::grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        std::size_t slot = slot_of(entries_[id].hash);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = id + 1;
    }
}

}  // namespace calyra::xsd::detail
