// SipHash with 128-bit output, the hash behind the embedded asset table's slots.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindlet::assets {

struct Hash128 {
    std::uint64_t first = 0;  // the first output word
    std::uint64_t second = 0; // the second output word
};

// SipHash-c-d with 128-bit output; the table uses c = 1, d = 3.
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c_rounds = 1,
                   int d_rounds = 3);

} // namespace brindlet::assets
