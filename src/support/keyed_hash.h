#pragma once

// Hash tables keyed by text from documents (element and entity names, JSON
// keys, namespace names). A fixed hash lets a document choose keys that
// all fall into one bucket, making every lookup walk them all; these hash
// with SipHash-1-3 under a key drawn at random once per process, so no
// document can.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace calyra {

std::uint64_t keyed_hash(const void* data, std::size_t size);

// Transparent: a table keyed by std::string is searched with a string_view.
struct KeyedStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return keyed_hash(text.data(), text.size()); }
};

template <class Value>
using TextMap = std::unordered_map<std::string, Value, KeyedStringHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, KeyedStringHash, std::equal_to<>>;

}  // namespace calyra
