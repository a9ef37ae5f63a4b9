#include "support/keyed_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace calyra {
namespace {

TEST(KeyedHash, SameTextSameHashAndTextsSpread) {
    // Lengths around the 8-byte blocks, and texts that differ in one byte.
    std::set<std::uint64_t> hashes;
    std::set<std::size_t> buckets;
    for (std::size_t length = 0; length <= 17; ++length) {
        std::string text(length, 'a');
        EXPECT_EQ(keyed_hash(text.data(), text.size()), keyed_hash(std::string(text).data(), text.size()));
        hashes.insert(keyed_hash(text.data(), text.size()));
        for (std::size_t i = 0; i < length; ++i) {
            std::string other = text;
            other[i] = 'b';
            hashes.insert(keyed_hash(other.data(), other.size()));
        }
    }
    EXPECT_EQ(hashes.size(), 18u + 17u * 18u / 2u);  // every text distinct
    // The low bits, which pick a bucket, spread as well.
    for (std::uint64_t hash : hashes) buckets.insert(hash % 64);
    EXPECT_GT(buckets.size(), 48u);
}

TEST(KeyedHash, TextMapsFindByView) {
    TextMap<int> map{{"dcc:item", 1}, {"si:real", 2}};
    std::string_view key = "si:real";
    EXPECT_EQ(map.find(key)->second, 2);
    EXPECT_EQ(map.find(std::string_view("si:rea")), map.end());
}

}  // namespace
}  // namespace calyra
