/*
 * Computes a 64-bit hash from the bytes and a per-process key: the key seeds four state words,
 * each 8-byte word is mixed in with one round, and three more rounds finish. Hashes are only
 * comparable within one process, so they must not be stored or passed to another.
 */
#include "support/keyed_hash.h"

#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace calyra {
namespace {

struct Key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

Key draw_key() {
    Key key;
    if (getentropy(&key, sizeof key) != 0) {
        // No entropy source: the time and an address still differ per run.
        key.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        key.k1 = reinterpret_cast<std::uintptr_t>(&key) * 0x9E3779B97F4A7C15u;
    }
    return key;
}

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}

}  // namespace

std::uint64_t keyed_hash(const void* data, std::size_t size) {
    // Drawn on the first call and then fixed, since a table must get the same hash at lookup as at
    // insertion. The language makes this initialization happen once even with concurrent callers.
    static const Key key = draw_key();
    std::uint64_t v0 = 0x736f6d6570736575u ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6du ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261u ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573u ^ key.k1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    for (; done + 8 <= size; done += 8) {
        std::uint64_t word;
        // Copying avoids an unaligned read, as `bytes + done` may have any alignment.
        std::memcpy(&word, bytes + done, 8);
        v3 ^= word;
        sip_round(v0, v1, v2, v3);
        v0 ^= word;
    }
    // The final word holds the low byte of the size on top and the up to seven leftover bytes
    // below, so they cannot overlap. For 11 bytes that is 11 in the top byte and three bytes at
    // shifts 0, 8 and 16.
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = 0; done + i < size; ++i) last |= static_cast<std::uint64_t>(bytes[done + i]) << (8 * i);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace calyra
