// The front end carried inside the executable: Brotli streams found through a
// perfect hash, plus the content-security-policy hashes of the scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::assets {

struct Displacement {
    std::uint32_t m = 0;
    std::uint32_t n = 0;
};

// A slot of the files map: the path with a leading "/" and its Brotli stream.
struct AssetEntry {
    std::string_view path;
    std::string_view stored;
};

// A slot of the page-hashes map: an HTML page and the hashes of its inline scripts.
struct PageHashesEntry {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

template <class Entry> struct PerfectMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> slots;
};

// The static description the build generates.
struct AssetTableData {
    PerfectMap<AssetEntry> files;
    std::span<const std::string_view> script_hashes; // "'sha256-…'", sorted
    PerfectMap<PageHashesEntry> pages;
};

// The slot a path hashes to, before the key comparison; nothing for an empty map.
std::optional<std::size_t> slot_for(std::uint64_t key, std::size_t displacement_count,
                                    std::span<const Displacement> displacements,
                                    std::size_t slot_count, std::string_view path);

template <class Entry>
const Entry* find_asset_slot(const PerfectMap<Entry>& map, std::string_view path) {
    auto slot =
        slot_for(map.key, map.displacements.size(), map.displacements, map.slots.size(), path);
    if (!slot || map.slots[*slot].path != path)
        return nullptr;
    return &map.slots[*slot];
}

class AssetTable {
public:
    explicit AssetTable(const AssetTableData& data) : data_(data) {}

    // The decompressed file; nothing when absent or when its stream does not decode.
    std::optional<std::string> read_asset(std::string_view path) const;
    // Every (path, stored bytes) pair in slot order.
    std::vector<std::pair<std::string_view, std::string_view>> asset_entries() const;
    // The script hashes, then the page's own.
    std::vector<std::string_view> page_csp_hashes(std::string_view path) const;

private:
    const AssetTableData& data_;
};

// Decodes a complete Brotli stream; nothing for a broken or truncated one.
std::optional<std::string> brotli_decode(std::string_view stored);

} // namespace brindlet::assets
