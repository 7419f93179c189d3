// The span kernel on four lanes of SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "row_filter_kernel.h"

namespace {

struct Sse2 {
    using F = __m128;
    using I = __m128i;
    static constexpr int width = 4;

    static F splat(float x) { return _mm_set1_ps(x); }
    static F zero() { return _mm_setzero_ps(); }
    static I zero_int() { return _mm_setzero_si128(); }
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static I load_int(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const I*>(p));
    }
    static void store_int(std::int32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }

    static F bit_or(F a, F b) { return _mm_or_ps(a, b); }
    static F bit_and(F a, F b) { return _mm_and_ps(a, b); }
    static F unordered(F a, F b) { return _mm_cmpunord_ps(a, b); }
    static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static bool any(F mask) { return _mm_movemask_ps(mask) != 0; }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F divide(F a, F b) { return _mm_div_ps(a, b); }
    static F is_infinite(F v) {
        const F magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        return _mm_cmpeq_ps(magnitude, _mm_castsi128_ps(_mm_set1_epi32(0x7F800000)));
    }

    // A mask lane is all ones (-1), so subtracting it counts the lane.
    static I count_lanes(I count, F mask) { return _mm_sub_epi32(count, _mm_castps_si128(mask)); }
    static I count_lanes_int(I count, I mask) { return _mm_sub_epi32(count, mask); }
    static I add_int(I a, I b) { return _mm_add_epi32(a, b); }
    static I is_zero(I v) { return _mm_cmpeq_epi32(v, _mm_setzero_si128()); }
    static F count_or_one(I count) { return _mm_max_ps(_mm_cvtepi32_ps(count), _mm_set1_ps(1.0f)); }
    static F select(I mask, F if_set, F otherwise) {
        const F m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, if_set), _mm_andnot_ps(m, otherwise));
    }
    static F select_mask(F mask, F if_set, F otherwise) {
        return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, otherwise));
    }
    // The first n lanes (1 to 4) from p, the others +0.0; nothing beyond
    // them is read. Stores likewise write the first n lanes only.
    static F load_first(const float* p, int n) {
        if (n == 4) return _mm_loadu_ps(p);
        const F first = _mm_load_ss(p);
        if (n == 1) return first;
        const F pair = _mm_unpacklo_ps(first, _mm_load_ss(p + 1));
        if (n == 2) return pair;
        return _mm_movelh_ps(pair, _mm_load_ss(p + 2));
    }
    static void store_first(float* p, F v, int n) {
        if (n == 4) {
            _mm_storeu_ps(p, v);
            return;
        }
        alignas(16) float lanes[width];
        _mm_store_ps(lanes, v);
        std::memcpy(p, lanes, sizeof(float) * static_cast<std::size_t>(n));
    }
    // How many of the first n lanes of a mask are set.
    static std::int32_t count_first(I mask, int n) {
        const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
        return __builtin_popcount(bits & ((1u << n) - 1));
    }

    static std::int32_t sum_int(I v) {
        alignas(16) std::int32_t lanes[width];
        _mm_store_si128(reinterpret_cast<I*>(lanes), v);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};

}  // namespace

SpanFunction sse2_span_function(int window_height, int window_width) {
    return span_function<Sse2>(window_height, window_width);
}

PairSpanFunction sse2_pair_span_function(int window_height, int window_width) {
    return pair_span_function<Sse2>(window_height, window_width);
}
