// Internal to the row filter: the vectorised span kernel, written once over a
// small set of vector operations V and compiled once per instruction set.
//
// Each vector lane is one cell and performs exactly that cell's additions in
// gathering order from +0.0. A tile of cells is prepared first: for every
// input value under the tile, the value itself when valid and +0.0 when void
// (a sum that starts at +0.0 never becomes -0.0, and for every other sum s,
// s + +0.0 is s), and per column the number of valid values. Counts are
// integers, so their order does not matter. The sums are then plain
// additions of the prepared values, one division per cell.
//
// Events are rare and are found by the reference, cell by cell: a NaN under a
// tile sends the whole tile there; an infinite sum (an overflow, or a valid
// -inf) sends its block of cells there.
//
// Everything here has internal linkage, on purpose: the file that includes
// it compiles it for its own instruction set, and no copy may be shared
// between two such files by the linker.
#pragma once

#include <cstdint>

#include "row_filter_reference.h"
#include "row_filter_span.h"

namespace {

constexpr std::int32_t tile_cells = 512;

// One cell's result from its sum and count of valid values: the mean, or,
// when the window holds no valid value, the centre value kept and counted.
inline void store_mean(const float* centre, std::int32_t column, float sum, std::int32_t count,
                       float* out, SpanResult& result) {
    if (count == 0) {
        out[column] = centre[column];
        ++result.void_cells;
    } else {
        out[column] = sum / static_cast<float>(count);
    }
}

template <class V, int H, int W>
struct TileKernel {
    static constexpr int half_width = W / 2;
    static constexpr std::int32_t tile_columns = tile_cells + W - 1;

    alignas(64) float prepared[H][tile_columns];
    alignas(64) std::int32_t column_valid[tile_columns];

    // Columns first .. first + width - 1 of the window rows; false when one of
    // them is a NaN.
    bool prepare(const float* const* rows, std::int32_t first, std::int32_t width) {
        const typename V::F threshold = V::splat(void_threshold);
        typename V::F unordered = V::zero();
        std::int32_t i = 0;
        for (; i + V::width <= width; i += V::width) {
            typename V::I valid = V::zero_int();
            typename V::F v[H];
            for (int k = 0; k < H; ++k) {
                v[k] = V::load(rows[k] + first + i);
                const typename V::F is_valid = V::less(v[k], threshold);
                V::store(prepared[k] + i, V::bit_and(is_valid, v[k]));
                valid = V::count_lanes(valid, is_valid);
            }
            V::store_int(column_valid + i, valid);
            // One unordered comparison looks at two rows.
            for (int k = 0; k < H; k += 2)
                unordered = V::bit_or(unordered, V::unordered(v[k], v[k + 1 < H ? k + 1 : k]));
        }
        bool has_nan = V::any(unordered);
        for (; i < width; ++i) {
            std::int32_t valid = 0;
            for (int k = 0; k < H; ++k) {
                const float v = rows[k][first + i];
                has_nan |= __builtin_isnan(v);
                const bool is_valid = v < void_threshold;
                prepared[k][i] = is_valid ? v : +0.0f;
                valid += is_valid;
            }
            column_valid[i] = valid;
        }
        return !has_nan;
    }

    // Sums, counts and means of U vectors of cells from tile cell i on, which is
    // output column column. False when a sum is infinite (nothing is stored).
    template <int U>
    bool block(std::int32_t i, const float* centre, float* out, typename V::I& voids) const {
        typename V::F sum[U];
        for (int u = 0; u < U; ++u) sum[u] = V::zero();
        for (int k = 0; k < H; ++k)
            for (int d = 0; d < W; ++d)
                for (int u = 0; u < U; ++u)
                    sum[u] = V::add(sum[u], V::load(prepared[k] + i + u * V::width + d));

        typename V::F infinite = V::zero();
        for (int u = 0; u < U; ++u) infinite = V::bit_or(infinite, V::is_infinite(sum[u]));
        if (V::any(infinite)) return false;

        for (int u = 0; u < U; ++u) {
            const std::int32_t j = i + u * V::width;
            typename V::I count = V::load_int(column_valid + j);
            for (int d = 1; d < W; ++d)
                count = V::add_int(count, V::load_int(column_valid + j + d));
            const typename V::I none = V::is_zero(count);
            const typename V::F mean = V::divide(sum[u], V::count_or_one(count));
            V::store(out + j, V::select(none, V::load(centre + j), mean));
            voids = V::count_lanes_int(voids, none);
        }
        return true;
    }

    // One cell of the tile without vectors; the same additions in the same order.
    bool cell(const float* const* rows, std::int32_t first_cell, std::int32_t i, float* out,
              SpanResult& result) const {
        float sum = +0.0f;
        for (int k = 0; k < H; ++k)
            for (int d = 0; d < W; ++d) sum = sum + prepared[k][i + d];
        if (__builtin_isinf(sum)) return settle_cell(rows, H, W, first_cell + i, out, result);
        std::int32_t count = 0;
        for (int d = 0; d < W; ++d) count += column_valid[i + d];
        store_mean(rows[H / 2], first_cell + i, sum, count, out, result);
        return false;
    }

    // The cells first_cell .. first_cell + n - 1; true when one raised an event.
    bool tile(const float* const* rows, std::int32_t first_cell, std::int32_t n, float* out,
              SpanResult& result) {
        if (!prepare(rows, first_cell - half_width, n + W - 1)) {
            for (std::int32_t i = 0; i < n; ++i)
                if (settle_cell(rows, H, W, first_cell + i, out, result)) return true;
            return false;
        }

        // Unaligned pointers to the tile's first cell in the centre row and out.
        const float* centre = rows[H / 2] + first_cell;
        float* tile_out = out + first_cell;
        typename V::I voids = V::zero_int();
        std::int32_t i = 0;
        const auto settle_block = [&](std::int32_t from, std::int32_t cells) {
            for (std::int32_t c = from; c < from + cells; ++c)
                if (settle_cell(rows, H, W, first_cell + c, out, result)) return true;
            return false;
        };
        // Each sum is a chain of H * W dependent additions; eight of them
        // side by side keep the adders busy through the chains' latency.
        constexpr int unroll = 8;
        for (; i + unroll * V::width <= n; i += unroll * V::width)
            if (!block<unroll>(i, centre, tile_out, voids) && settle_block(i, unroll * V::width)) {
                result.void_cells += V::sum_int(voids);
                return true;
            }
        for (; i + V::width <= n; i += V::width)
            if (!block<1>(i, centre, tile_out, voids) && settle_block(i, V::width)) {
                result.void_cells += V::sum_int(voids);
                return true;
            }
        result.void_cells += V::sum_int(voids);
        for (; i < n; ++i)
            if (cell(rows, first_cell, i, out, result)) return true;
        return false;
    }
};

// Two output rows at once, where the second's window is the first's moved
// down one row: the H + 1 input rows are prepared once, and each prepared
// value is loaded once for both rows' sums, which take it in their own
// order. The pair is only a faster way to the same bits: at a NaN under a
// tile or an infinite sum it gives up, and the caller filters the two rows
// one by one, where every event is found in its own row's order.
template <class V, int H, int W>
struct PairKernel {
    static constexpr int input_rows = H + 1;
    static constexpr int half_width = W / 2;
    static constexpr std::int32_t tile_columns = tile_cells + W - 1;

    alignas(64) float prepared[input_rows][tile_columns];
    alignas(64) std::int32_t first_valid[tile_columns];   // rows 0 .. H - 1
    alignas(64) std::int32_t second_valid[tile_columns];  // rows 1 .. H

    bool prepare(const float* const* rows, std::int32_t first, std::int32_t width) {
        const typename V::F threshold = V::splat(void_threshold);
        typename V::F unordered = V::zero();
        std::int32_t i = 0;
        for (; i + V::width <= width; i += V::width) {
            typename V::F v[input_rows];
            typename V::F is_valid[input_rows];
            for (int k = 0; k < input_rows; ++k) {
                v[k] = V::load(rows[k] + first + i);
                is_valid[k] = V::less(v[k], threshold);
                V::store(prepared[k] + i, V::bit_and(is_valid[k], v[k]));
            }
            typename V::I shared = V::zero_int();
            for (int k = 1; k < H; ++k) shared = V::count_lanes(shared, is_valid[k]);
            V::store_int(first_valid + i, V::count_lanes(shared, is_valid[0]));
            V::store_int(second_valid + i, V::count_lanes(shared, is_valid[H]));
            for (int k = 0; k < input_rows; k += 2)
                unordered =
                    V::bit_or(unordered, V::unordered(v[k], v[k + 1 < input_rows ? k + 1 : k]));
        }
        bool has_nan = V::any(unordered);
        for (; i < width; ++i) {
            std::int32_t shared = 0;
            bool is_valid[input_rows];
            for (int k = 0; k < input_rows; ++k) {
                const float v = rows[k][first + i];
                has_nan |= __builtin_isnan(v);
                is_valid[k] = v < void_threshold;
                prepared[k][i] = is_valid[k] ? v : +0.0f;
                if (k > 0 && k < H) shared += is_valid[k];
            }
            first_valid[i] = shared + is_valid[0];
            second_valid[i] = shared + is_valid[H];
        }
        return !has_nan;
    }

    // The mean of U vectors of one row's cells from their sums, with the
    // row's counts; voids counts the all-void cells.
    template <int U>
    static void store_means(const typename V::F* sum, const std::int32_t* valid, std::int32_t i,
                            const float* centre, float* out, typename V::I& voids) {
        for (int u = 0; u < U; ++u) {
            const std::int32_t j = i + u * V::width;
            typename V::I count = V::load_int(valid + j);
            for (int d = 1; d < W; ++d) count = V::add_int(count, V::load_int(valid + j + d));
            const typename V::I none = V::is_zero(count);
            const typename V::F mean = V::divide(sum[u], V::count_or_one(count));
            V::store(out + j, V::select(none, V::load(centre + j), mean));
            voids = V::count_lanes_int(voids, none);
        }
    }

    // U vectors of cells of both rows from tile cell i on; false when a sum
    // is infinite.
    template <int U>
    bool block(std::int32_t i, const float* const* centres, float* const* outs,
               typename V::I& voids) const {
        typename V::F first[U];
        typename V::F second[U];
        for (int u = 0; u < U; ++u) first[u] = second[u] = V::zero();
        for (int k = 0; k < input_rows; ++k)
            for (int d = 0; d < W; ++d)
                for (int u = 0; u < U; ++u) {
                    const typename V::F v = V::load(prepared[k] + i + u * V::width + d);
                    if (k < H) first[u] = V::add(first[u], v);
                    if (k > 0) second[u] = V::add(second[u], v);
                }
        typename V::F infinite = V::zero();
        for (int u = 0; u < U; ++u)
            infinite =
                V::bit_or(infinite, V::bit_or(V::is_infinite(first[u]), V::is_infinite(second[u])));
        if (V::any(infinite)) return false;
        store_means<U>(first, first_valid, i, centres[0], outs[0], voids);
        store_means<U>(second, second_valid, i, centres[1], outs[1], voids);
        return true;
    }

    // One cell of both rows without vectors, in the same order; false when
    // a sum is infinite.
    bool cell(std::int32_t i, const float* const* centres, float* const* outs,
              std::int64_t& voids) const {
        float first = +0.0f;
        float second = +0.0f;
        for (int k = 0; k < input_rows; ++k)
            for (int d = 0; d < W; ++d) {
                if (k < H) first = first + prepared[k][i + d];
                if (k > 0) second = second + prepared[k][i + d];
            }
        if (__builtin_isinf(first) || __builtin_isinf(second)) return false;
        const float sums[2] = {first, second};
        const std::int32_t* valid[2] = {first_valid, second_valid};
        for (int row = 0; row < 2; ++row) {
            std::int32_t count = 0;
            for (int d = 0; d < W; ++d) count += valid[row][i + d];
            SpanResult result{RowOutcome::done, 0, 0};
            store_mean(centres[row], i, sums[row], count, outs[row], result);
            voids += result.void_cells;
        }
        return true;
    }

    bool tile(const float* const* rows, std::int32_t first_cell, std::int32_t n, float* const* outs,
              std::int64_t& voids) {
        if (!prepare(rows, first_cell - half_width, n + W - 1)) return false;
        const float* centres[2] = {rows[H / 2] + first_cell, rows[H / 2 + 1] + first_cell};
        float* tile_outs[2] = {outs[0] + first_cell, outs[1] + first_cell};
        typename V::I vector_voids = V::zero_int();
        std::int32_t i = 0;
        // Four vectors of each row side by side: eight sums in flight.
        constexpr int unroll = 4;
        for (; i + unroll * V::width <= n; i += unroll * V::width)
            if (!block<unroll>(i, centres, tile_outs, vector_voids)) return false;
        for (; i + V::width <= n; i += V::width)
            if (!block<1>(i, centres, tile_outs, vector_voids)) return false;
        voids += V::sum_int(vector_voids);
        for (; i < n; ++i)
            if (!cell(i, centres, tile_outs, voids)) return false;
        return true;
    }
};

template <class V, int H, int W>
[[gnu::noinline]] bool pair_span(const float* const* rows, std::int32_t begin, std::int32_t end,
                                 float* const* outs, std::int64_t& voids) {
    PairKernel<V, H, W> kernel;
    voids = 0;
    for (std::int32_t first = begin, n = 0; first < end; first += n) {
        n = end - first < tile_cells ? end - first : tile_cells;
        if (!kernel.tile(rows, first, n, outs, voids)) return false;
    }
    return true;
}

// A window of one cell needs no tile: its mean is (+0.0 + v) / 1, which is v
// itself except that -0.0 becomes +0.0, and a void cell keeps its bits.
template <class V>
SpanResult filter_span_single(const float* const* rows, std::int32_t begin, std::int32_t end,
                              float* out) {
    const float* row = rows[0];
    const typename V::F threshold = V::splat(void_threshold);
    typename V::F unordered = V::zero();
    typename V::I valid = V::zero_int();
    std::int32_t j = begin;
    for (; end - j >= V::width; j += V::width) {
        const typename V::F v = V::load(row + j);
        unordered = V::bit_or(unordered, V::unordered(v, v));
        const typename V::F is_valid = V::less(v, threshold);
        V::store(out + j, V::select_mask(is_valid, V::add(V::zero(), v), v));
        valid = V::count_lanes(valid, is_valid);
    }
    bool has_nan = V::any(unordered);
    std::int32_t valid_cells = V::sum_int(valid);
    for (; j < end; ++j) {
        const float v = row[j];
        has_nan |= __builtin_isnan(v);
        if (v < void_threshold) {
            out[j] = +0.0f + v;
            ++valid_cells;
        } else {
            out[j] = v;
        }
    }
    if (has_nan) return reference_span_function(1, 1)(rows, begin, end, out);
    return {RowOutcome::done, 0, end - begin - valid_cells};
}

// One cell without vectors: the additions of a vector's lane, in the same
// order, of the same values (a void one as +0.0). A NaN in the window or an
// infinite sum sends the cell to the reference, as a vector does; true when
// the cell raised an event, which result then holds.
template <int H, int W>
bool single_cell(const float* const* rows, std::int32_t column, float* out, SpanResult& result) {
    float sum = +0.0f;
    std::int32_t count = 0;
    bool has_nan = false;
    for (int k = 0; k < H; ++k)
        for (int d = 0; d < W; ++d) {
            const float v = rows[k][column - W / 2 + d];
            has_nan |= __builtin_isnan(v);
            const bool is_valid = v < void_threshold;
            sum = sum + (is_valid ? v : +0.0f);
            count += is_valid;
        }
    if (has_nan || __builtin_isinf(sum)) return settle_cell(rows, H, W, column, out, result);
    store_mean(rows[H / 2], column, sum, count, out, result);
    return false;
}

// A span of a few cells, as on narrow grids: each vector of cells is summed
// straight from the rows, the last one only partly filled, since a tile
// would cost more to prepare than these cells cost. The lanes beyond the
// span load +0.0 and are neither stored nor counted. A NaN under a vector
// or an infinite sum sends its cells to the reference, as a tile does.
template <class V, int H, int W>
[[gnu::noinline]] SpanResult narrow_span(const float* const* rows, std::int32_t begin,
                                         std::int32_t end, float* out) {
    SpanResult result{RowOutcome::done, 0, 0};
    const typename V::F threshold = V::splat(void_threshold);
    for (std::int32_t j = begin; j < end; j += V::width) {
        const int lanes = end - j < V::width ? static_cast<int>(end - j) : V::width;
        typename V::F sum = V::zero();
        typename V::I count = V::zero_int();
        typename V::F unordered = V::zero();
        for (int k = 0; k < H; ++k)
            for (int d = 0; d < W; ++d) {
                const typename V::F v = V::load_first(rows[k] + j - W / 2 + d, lanes);
                unordered = V::bit_or(unordered, V::unordered(v, v));
                const typename V::F is_valid = V::less(v, threshold);
                sum = V::add(sum, V::bit_and(is_valid, v));
                count = V::count_lanes(count, is_valid);
            }
        if (V::any(V::bit_or(unordered, V::is_infinite(sum)))) {
            for (std::int32_t c = j; c < j + lanes; ++c)
                if (settle_cell(rows, H, W, c, out, result)) return result;
            continue;
        }
        const typename V::I none = V::is_zero(count);
        const typename V::F mean = V::divide(sum, V::count_or_one(count));
        V::store_first(out + j, V::select(none, V::load_first(rows[H / 2] + j, lanes), mean),
                       lanes);
        result.void_cells += V::count_first(none, lanes);
    }
    return result;
}

template <class V, int H, int W>
[[gnu::noinline]] SpanResult tile_span(const float* const* rows, std::int32_t begin,
                                       std::int32_t end, float* out) {
    TileKernel<V, H, W> kernel;
    SpanResult result{RowOutcome::done, 0, 0};
    // Steps by n, so that first never passes end, even near the top of int32.
    for (std::int32_t first = begin, n = 0; first < end; first += n) {
        n = end - first < tile_cells ? end - first : tile_cells;
        if (kernel.tile(rows, first, n, out, result)) return result;
    }
    return result;
}

// Spans of fewer cells than this are summed without a tile.
template <class V>
constexpr std::int32_t narrow_span_cells = 2 * V::width;

// The spans of several cells are functions of their own (reached by a
// jump), so that the one cell of a narrow grid's row costs no more than
// its own few registers.
template <class V, int H, int W>
SpanResult filter_span(const float* const* rows, std::int32_t begin, std::int32_t end, float* out) {
    if constexpr (H == 1 && W == 1) return filter_span_single<V>(rows, begin, end, out);
    // One cell, as on a grid of one column or of as many as the window.
    if (end - begin == 1) {
        SpanResult result{RowOutcome::done, 0, 0};
        single_cell<H, W>(rows, begin, out, result);
        return result;
    }
    if (end - begin < narrow_span_cells<V>) return narrow_span<V, H, W>(rows, begin, end, out);
    return tile_span<V, H, W>(rows, begin, end, out);
}

template <class V>
SpanFunction span_function(int window_height, int window_width) {
    static constexpr SpanFunction table[3][3] = {
        {filter_span<V, 1, 1>, filter_span<V, 1, 3>, filter_span<V, 1, 5>},
        {filter_span<V, 3, 1>, filter_span<V, 3, 3>, filter_span<V, 3, 5>},
        {filter_span<V, 5, 1>, filter_span<V, 5, 3>, filter_span<V, 5, 5>},
    };
    return table[window_height / 2][window_width / 2];
}

// Pairs of rows for the 5 x 5 window, the one whose rows cost more to sum
// than to read and write; none for the others (measured: a 3 x 3 pair ran
// no faster than its two rows).
template <class V>
PairSpanFunction pair_span_function(int window_height, int window_width) {
    if (window_height == 5 && window_width == 5) return pair_span<V, 5, 5>;
    return nullptr;
}

}  // namespace
