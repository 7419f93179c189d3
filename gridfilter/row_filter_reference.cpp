#include "row_filter_reference.h"

#include <cmath>
#include <cstring>

#include "row_filter_span.h"

RowOutcome filter_cell_reference(const float* const* rows, int window_height, int window_width,
                                 std::int32_t column, float* mean, bool* all_void) {
    const int half_width = window_width / 2;

    // Every comparison of the gathering comes before the first addition, so
    // a NaN anywhere in the window wins over an overflow of this cell's sum.
    float window_values[25];
    std::int32_t valid_count = 0;
    for (int k = 0; k < window_height; ++k) {
        const float* row = rows[k];
        for (std::int32_t j = column - half_width; j <= column + half_width; ++j) {
            const float v = row[j];
            if (std::isnan(v)) return RowOutcome::invalid_operation;
            if (v < void_threshold) window_values[valid_count++] = v;
        }
    }

    *all_void = valid_count == 0;
    if (valid_count == 0) return RowOutcome::done;

    // The additions of window_mean, watched: a finite sum plus a finite value
    // that comes out infinite has left the single-precision range.
    float window_sum = +0.0f;
    for (std::int32_t i = 0; i < valid_count; ++i) {
        const float next = window_sum + window_values[i];
        if (std::isinf(next) && std::isfinite(window_sum) && std::isfinite(window_values[i]))
            return RowOutcome::overflow;
        window_sum = next;
    }
    window_mean(valid_count, window_values);
    *mean = window_values[0];
    return RowOutcome::done;
}

bool settle_cell(const float* const* rows, int window_height, int window_width, std::int32_t column,
                 float* out, SpanResult& result) {
    float mean = 0.0f;
    bool all_void = false;
    const RowOutcome outcome =
        filter_cell_reference(rows, window_height, window_width, column, &mean, &all_void);
    if (outcome != RowOutcome::done) {
        result.outcome = outcome;
        result.event_column = column;
        return true;
    }
    if (all_void) {
        out[column] = rows[window_height / 2][column];
        ++result.void_cells;
    } else {
        out[column] = mean;
    }
    return false;
}

namespace {

SpanResult reference_span(const float* const* rows, int window_height, int window_width,
                          std::int32_t begin, std::int32_t end, float* out) {
    SpanResult result{RowOutcome::done, 0, 0};
    for (std::int32_t j = begin; j < end; ++j)
        if (settle_cell(rows, window_height, window_width, j, out, result)) break;
    return result;
}

template <int H, int W>
SpanResult reference_span(const float* const* rows, std::int32_t begin, std::int32_t end,
                          float* out) {
    return reference_span(rows, H, W, begin, end, out);
}

}  // namespace

RowResult filter_row_reference(const float* const* rows, int window_height, int window_width,
                               std::int32_t column_count, float* out) {
    if (column_count <= 0) return {RowOutcome::done, 0};
    std::memcpy(out, rows[window_height / 2],
                sizeof(float) * static_cast<std::size_t>(column_count));
    const int half_width = window_width / 2;
    const SpanResult span = reference_span(rows, window_height, window_width, half_width,
                                           column_count - half_width, out);
    return {span.outcome, span.void_cells};
}

SpanFunction reference_span_function(int window_height, int window_width) {
    static constexpr SpanFunction table[3][3] = {
        {reference_span<1, 1>, reference_span<1, 3>, reference_span<1, 5>},
        {reference_span<3, 1>, reference_span<3, 3>, reference_span<3, 5>},
        {reference_span<5, 1>, reference_span<5, 3>, reference_span<5, 5>},
    };
    return table[window_height / 2][window_width / 2];
}
