/*
 * Searches for a hash key and displacement pairs that send n distinct strings to n slots without a
 * collision. build_perfect_layout draws candidate keys from a seeded generator and hands each to
 * try_key until one works. try_key groups the strings into buckets and finds one pair per bucket,
 * which is all slot_for needs to compute the same slot from a path later.
 */
#include "host/assets/perfect_hash.h"

#include "host/assets/siphash.h"

#include <algorithm>
#include <set>

namespace brindlet::assets {
namespace {

constexpr std::size_t kKeysPerBucket = 5;
constexpr int kMaxKeyTries = 10000;

// g selects the bucket; u and v are combined with the bucket's pair to give the slot.
struct Hashes {
    std::uint32_t g, u, v;
};

Hashes hashes_of(std::uint64_t key, const std::string& text) {
    const Hash128 h = siphash128(0, key, text);
    return {static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
            static_cast<std::uint32_t>(h.second)};
}

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::optional<PerfectLayout> try_key(std::uint64_t key, const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    // Rounds up, so 11 strings give (11 + 4) / 5 = 3 buckets.
    const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
    std::vector<Hashes> hashes;
    for (const std::string& k : keys)
        hashes.push_back(hashes_of(key, k));
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i)
        buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> bucket_order(bucket_count);
    for (std::size_t b = 0; b < bucket_count; ++b)
        bucket_order[b] = b;
    // Large buckets are hardest to fit, so they go first while most slots are free. The stable
    // sort keeps equal sizes in index order, which keeps the layout reproducible.
    std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    PerfectLayout layout{key, std::vector<Displacement>(bucket_count), {}};
    std::vector<std::optional<std::size_t>> slots(n);
    for (std::size_t b : bucket_order) {
        bool placed = false;
        for (std::uint32_t m = 0; m < n && !placed; ++m) {
            for (std::uint32_t d = 0; d < n && !placed; ++d) {
                // Slots are only collected here and committed once the whole bucket fits, so a
                // failed pair leaves nothing behind. An empty bucket fits at once with the pair 0,
                // 0.
                std::vector<std::size_t> taken;
                for (std::size_t i : buckets[b]) {
                    const std::uint32_t mixed = d + hashes[i].u * m + hashes[i].v;
                    const std::size_t slot = mixed % n;
                    // The slot may be held by an earlier bucket or by a member of this one;
                    // stopping early leaves taken short, which marks the pair as failed.
                    if (slots[slot] || std::count(taken.begin(), taken.end(), slot))
                        break;
                    taken.push_back(slot);
                }
                if (taken.size() != buckets[b].size())
                    continue;
                for (std::size_t j = 0; j < taken.size(); ++j)
                    slots[taken[j]] = buckets[b][j];
                layout.displacements[b] = {m, d};
                placed = true;
            }
        }
        // No pair with both values below n fits this bucket, so the whole key is given up; another
        // key regroups the strings.
        if (!placed)
            return std::nullopt;
    }
    // n strings now sit in n different slots, so each optional holds a value.
    for (const auto& s : slots)
        layout.order.push_back(*s);
    return layout;
}

} // namespace

std::optional<PerfectLayout> build_perfect_layout(const std::vector<std::string>& keys) {
    // Equal strings hash alike under every key, so no attempt could separate them.
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
        return std::nullopt;
    if (keys.empty())
        return PerfectLayout{};
    std::uint64_t seed = 0x42524e444c4554ULL;
    for (int attempt = 0; attempt < kMaxKeyTries; ++attempt)
        if (auto layout = try_key(splitmix64(seed), keys))
            return layout;
    return std::nullopt;
}

} // namespace brindlet::assets
