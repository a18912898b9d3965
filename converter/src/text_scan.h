#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace x2t {

// Where the run of printable ASCII (0x20..0x7F) without any of `stops` that begins at `from` may
// end: it checks eight bytes at a time and stops early, never late, so callers finish byte by byte.
inline std::size_t skip_plain_ascii(std::string_view s, std::size_t from, std::string_view stops) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (from + 8 <= s.size()) {
        std::uint64_t v;  // byte order does not matter: any byte that hits stops the step
        std::memcpy(&v, s.data() + from, 8);
        std::uint64_t hit = ((v - kOnes * 0x20) | v) & kHighs;  // a byte below 0x20 or above 0x7F
        for (char c : stops) {
            std::uint64_t x = v ^ (kOnes * static_cast<unsigned char>(c));
            hit |= (x - kOnes) & ~x & kHighs;  // a zero byte: one equal to c
        }
        if (hit) break;
        from += 8;
    }
    return from;
}

}  // namespace x2t
