// Copies of the few bytes of a narrow row's fields, where a call of memcpy
// costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// n bytes (N to 2 N) as two copies of N, of the first and the last N bytes,
// which overlap in the middle.
template <std::size_t N>
inline void copy_both_ends(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::uint8_t head[N], tail[N];
    std::memcpy(head, from, N);
    std::memcpy(tail, from + n - N, N);
    std::memcpy(to, head, N);
    std::memcpy(to + n - N, tail, N);
}

// Copies n bytes from from to to; the two do not overlap.
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 16) {
        copy_both_ends<16>(to, from, n);
    } else if (n >= 8) {
        copy_both_ends<8>(to, from, n);
    } else if (n >= 4) {
        copy_both_ends<4>(to, from, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}
