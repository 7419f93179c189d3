// The span kernel on eight lanes of AVX2. Everything after the target pragma
// is compiled for AVX2 and has internal linkage; the one function with
// external linkage only hands out pointers and is called after the processor
// was found to support AVX2.
#include <immintrin.h>

#include <cstdint>

#include "row_filter_reference.h"
#include "row_filter_span.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "row_filter_kernel.h"

namespace {

struct Avx2 {
    using F = __m256;
    using I = __m256i;
    static constexpr int width = 8;

    static F splat(float x) { return _mm256_set1_ps(x); }
    static F zero() { return _mm256_setzero_ps(); }
    static I zero_int() { return _mm256_setzero_si256(); }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static I load_int(const std::int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
    }
    static void store_int(std::int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }

    static F bit_or(F a, F b) { return _mm256_or_ps(a, b); }
    static F bit_and(F a, F b) { return _mm256_and_ps(a, b); }
    static F unordered(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_UNORD_Q); }
    static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static bool any(F mask) { return _mm256_movemask_ps(mask) != 0; }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F divide(F a, F b) { return _mm256_div_ps(a, b); }
    static F is_infinite(F v) {
        const F magnitude = _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        return _mm256_cmp_ps(magnitude, _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000)),
                             _CMP_EQ_OQ);
    }

    // A mask lane is all ones (-1), so subtracting it counts the lane.
    static I count_lanes(I count, F mask) {
        return _mm256_sub_epi32(count, _mm256_castps_si256(mask));
    }
    static I count_lanes_int(I count, I mask) { return _mm256_sub_epi32(count, mask); }
    static I add_int(I a, I b) { return _mm256_add_epi32(a, b); }
    static I is_zero(I v) { return _mm256_cmpeq_epi32(v, _mm256_setzero_si256()); }
    static F count_or_one(I count) {
        return _mm256_max_ps(_mm256_cvtepi32_ps(count), _mm256_set1_ps(1.0f));
    }
    static F select(I mask, F if_set, F otherwise) {
        return _mm256_blendv_ps(otherwise, if_set, _mm256_castsi256_ps(mask));
    }
    static F select_mask(F mask, F if_set, F otherwise) {
        return _mm256_blendv_ps(otherwise, if_set, mask);
    }
    // The first n lanes (1 to 8) from p, the others +0.0; nothing beyond
    // them is read. Stores likewise write the first n lanes only.
    static I first_lanes(int n) {
        static constexpr std::int32_t ones_then_zeros[16] = {-1, -1, -1, -1, -1, -1, -1, -1};
        return _mm256_loadu_si256(reinterpret_cast<const I*>(ones_then_zeros + 8 - n));
    }
    static F load_first(const float* p, int n) { return _mm256_maskload_ps(p, first_lanes(n)); }
    static void store_first(float* p, F v, int n) { _mm256_maskstore_ps(p, first_lanes(n), v); }
    // How many of the first n lanes of a mask are set.
    static std::int32_t count_first(I mask, int n) {
        const unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
        return __builtin_popcount(bits & ((1u << n) - 1));
    }

    static std::int32_t sum_int(I v) {
        const __m128i pairs =
            _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        const __m128i halves = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0x4E));
        return _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_shuffle_epi32(halves, 0xB1)));
    }
};

}  // namespace

SpanFunction avx2_span_function(int window_height, int window_width) {
    return span_function<Avx2>(window_height, window_width);
}

PairSpanFunction avx2_pair_span_function(int window_height, int window_width) {
    return pair_span_function<Avx2>(window_height, window_width);
}

#pragma GCC pop_options
