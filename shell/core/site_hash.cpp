/*
 * Builds a table that gives each of a fixed set of distinct keys a slot of its own, so a lookup
 * needs no probing. Keys are hashed once and grouped into buckets; each bucket then takes the
 * first displacement that sends all its keys to free slots. Readers must use the same bucket and
 * slot counts, because both serve as moduli.
 */
#include "site_hash.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace orvex::shell {

PerfectHash buildPerfectHash(const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    {
        std::unordered_set<std::string_view> seen;
        for (const auto& k : keys) {
            if (!seen.insert(k).second) throw std::invalid_argument("duplicate key: " + k);
        }
    }
    // Rounds up to about four keys a bucket, and at least one so the modulus is not zero: 10 keys
    // give 3 buckets and 10 + 2 + 1 = 13 slots.
    const auto bucketCount = static_cast<std::uint32_t>(std::max<std::size_t>(1, (n + 3) / 4));
    // A quarter of spare slots keeps the displacement search short for the last buckets.
    const auto slotCount = static_cast<std::uint32_t>(std::max<std::size_t>(1, n + n / 4 + 1));

    std::vector<std::uint64_t> hashes(n);
    std::vector<std::vector<std::uint32_t>> buckets(bucketCount);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = siteKeyHash(keys[i]);
        buckets[siteHashMix(hashes[i], 0) % bucketCount].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> order(bucketCount);
    std::iota(order.begin(), order.end(), 0u);
    // Large buckets are placed first, while most slots are free. The stable sort keeps equal sizes
    // in index order, so the same key list gives the same table.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    PerfectHash result;
    result.displacements.assign(bucketCount, 0);
    result.slotTable.assign(slotCount, kEmptySlot);
    std::vector<std::uint32_t> taken;
    for (std::uint32_t b : order) {
        const auto& members = buckets[b];
        // Sizes descend, so the first empty bucket means the rest are empty too; their
        // displacement stays 0.
        if (members.empty()) break;
        // Starts at 1 because seed 0 already picks the bucket; d reaches 0 again only after
        // wrapping round.
        for (std::uint32_t d = 1;; ++d) {
            if (d == 0) throw std::runtime_error("perfect hash: no displacement found");
            taken.clear();
            bool ok = true;
            for (std::uint32_t k : members) {
                const auto slot = static_cast<std::uint32_t>(siteHashMix(hashes[k], d) % slotCount);
                // taken catches two keys of this bucket meeting in one slot, which slotTable
                // cannot show until the whole bucket is written.
                if (result.slotTable[slot] != kEmptySlot ||
                    std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                    ok = false;
                    break;
                }
                taken.push_back(slot);
            }
            if (!ok) continue;
            for (std::size_t j = 0; j < members.size(); ++j)
                result.slotTable[taken[j]] = members[j];
            result.displacements[b] = d;
            break;
        }
    }
    return result;
}

}  // namespace orvex::shell
