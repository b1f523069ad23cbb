/*
 * Computes SipHash with a 128-bit result from two key words and a byte string. The state is seeded
 * from the keys, absorbs the data in 8-byte words and a final word carrying the length, and is
 * then folded twice for the two halves. The table builder and the lookup both depend on it, so a
 * changed result invalidates existing layouts.
 */
#include "host/assets/siphash.h"

#include <bit>

namespace brindlet::assets {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i)
            round();
    }
    void absorb(std::uint64_t m, int c_rounds) {
        v3 ^= m;
        rounds(c_rounds);
        v0 ^= m;
    }
    std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Assembling byte by byte gives the same word on machines of either byte order and needs no
// alignment. n must not exceed 8; zero gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

} // namespace

Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c_rounds,
                   int d_rounds) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee,
            k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.absorb(load_le(bytes + i, 8), c_rounds);
    // For 11 bytes, the last 3 fill the low end and the length 11 the top byte. A length divisible
    // by 8 still absorbs this word.
    const std::uint64_t last =
        (std::uint64_t{data.size() & 0xff} << 56) | load_le(bytes + whole, data.size() - whole);
    s.absorb(last, c_rounds);

    s.v2 ^= 0xee;
    s.rounds(d_rounds);
    Hash128 out;
    out.first = s.fold();
    // Altering the state between the folds makes the second half differ from the first.
    s.v1 ^= 0xdd;
    s.rounds(d_rounds);
    out.second = s.fold();
    return out;
}

} // namespace brindlet::assets
