#pragma once

// Internal to src/xsd: numbers for the names a document uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::xsd::detail {

// Gives each distinct UTF-16 name a number, from 0 up, and keeps its text.
// Names come from documents: they are hashed with the keyed hash, so no
// document can make them collide. A lookup compares texts only on equal
// hashes and allocates nothing once the name is known; all texts share one
// buffer.
class NameTable {
public:
    // The number of `name`, a text ending in a zero unit.
    std::uint32_t intern(const char16_t* name);
    std::u16string_view text(std::uint32_t id) const {
        return std::u16string_view(texts_).substr(entries_[id].offset, entries_[id].length);
    }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::size_t slot_of(std::uint64_t hash) const;
    void grow();

    std::u16string texts_;
    std::vector<Entry> entries_;      // by number
    std::vector<std::uint32_t> slots_;  // number + 1, or 0 for a free slot; a power of two long
};

}  // namespace calyra::xsd::detail
