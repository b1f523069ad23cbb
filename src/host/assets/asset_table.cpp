/*
 * Finds embedded files by path through a perfect hash and unpacks their Brotli streams. A path is
 * hashed with the map's key, one part of the hash picks a displacement pair, and that pair turns
 * two other parts into a slot. find_asset_slot then compares the stored path, because a path
 * outside the map also lands on some slot. Listings and hashes are returned as views into the
 * table data, which must outlive them.
 */
#include "host/assets/asset_table.h"

#include "host/assets/siphash.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace brindlet::assets {

// The hash, its split into g, u and v, and the formula must stay equal to those in
// perfect_hash.cpp, or paths would be looked up in slots where the builder did not put them.
std::optional<std::size_t> slot_for(std::uint64_t key, std::size_t displacement_count,
                                    std::span<const Displacement> displacements,
                                    std::size_t slot_count, std::string_view path) {
    // Both counts serve as divisors below, so an empty map has to leave here.
    if (displacement_count == 0 || slot_count == 0)
        return std::nullopt;
    const Hash128 h = siphash128(0, key, path);
    const auto g = static_cast<std::uint32_t>(h.first >> 32);
    const auto u = static_cast<std::uint32_t>(h.first);
    const auto v = static_cast<std::uint32_t>(h.second);
    const Displacement d = displacements[g % displacement_count];
    const std::uint32_t mixed = d.n + u * d.m + v; // wraps modulo 2^32 by design
    // With m 2, n 1, u 5, v 4 and 7 slots, mixed is 15 and the slot is 1.
    return mixed % slot_count;
}

std::optional<std::string> brotli_decode(std::string_view stored) {
    constexpr std::size_t kWindow = 4096;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;
    std::string out;
    out.reserve(stored.size());
    unsigned char window[kWindow];
    std::size_t offset = 0;
    for (;;) {
        const std::size_t chunk = std::min(kWindow, stored.size() - offset);
        std::size_t avail_in = chunk;
        const auto* next_in = reinterpret_cast<const unsigned char*>(stored.data()) + offset;
        BrotliDecoderResult result;
        // One piece of input can unpack to far more than the window holds, so the window is
        // emptied into out and reused until the decoder stops asking for room.
        do {
            std::size_t avail_out = kWindow;
            unsigned char* next_out = window;
            result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                   &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(window), kWindow - avail_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // avail_in now holds what the decoder left unread, so the next piece starts exactly after
        // the last byte consumed.
        offset += chunk - avail_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_ERROR || offset >= stored.size())
            return std::nullopt; // broken, or the stream ends early
    }
}

std::optional<std::string> AssetTable::read_asset(std::string_view path) const {
    const AssetEntry* entry = find_asset_slot(data_.files, path);
    if (!entry)
        return std::nullopt;
    return brotli_decode(entry->stored);
}

std::vector<std::pair<std::string_view, std::string_view>> AssetTable::asset_entries() const {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const AssetEntry& e : data_.files.slots)
        entries.emplace_back(e.path, e.stored);
    return entries;
}

std::vector<std::string_view> AssetTable::page_csp_hashes(std::string_view path) const {
    std::vector<std::string_view> hashes(data_.script_hashes.begin(), data_.script_hashes.end());
    // A path without a page entry still gets the shared script hashes.
    if (const PageHashesEntry* page = find_asset_slot(data_.pages, path))
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

} // namespace brindlet::assets
