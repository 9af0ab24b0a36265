#pragma once
// The hash behind the embedded site table. The packer builds the table with these functions at
// build time and the shell looks keys up with the same ones, so both sides must stay in step.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::shell {

inline constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// FNV-1a over the key's bytes; the table's two hashes are both derived from this one pass.
constexpr std::uint64_t siteKeyHash(std::string_view key) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// splitmix64 finaliser over the key hash and a seed.
constexpr std::uint64_t siteHashMix(std::uint64_t keyHash, std::uint64_t seed) noexcept {
    std::uint64_t z = keyHash + 0x9e3779b97f4a7c15ull * (seed + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Hash-and-displace perfect hash: a key goes to bucket mix(h, 0) % buckets, and its slot is
// mix(h, displacement[bucket]) % slots. Every key has its own slot; empty slots hold kEmptySlot.
struct PerfectHash {
    std::vector<std::uint32_t> displacements;  // one per bucket
    std::vector<std::uint32_t> slotTable;      // slot -> key index, or kEmptySlot
};

// Keys must be distinct; throws std::invalid_argument otherwise.
PerfectHash buildPerfectHash(const std::vector<std::string>& keys);

constexpr std::uint32_t perfectHashSlot(std::uint64_t keyHash, const std::uint32_t* displacements,
                                        std::uint32_t bucketCount,
                                        std::uint32_t slotCount) noexcept {
    const std::uint32_t bucket = static_cast<std::uint32_t>(siteHashMix(keyHash, 0) % bucketCount);
    return static_cast<std::uint32_t>(siteHashMix(keyHash, displacements[bucket]) % slotCount);
}

}  // namespace orvex::shell
