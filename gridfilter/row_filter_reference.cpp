#include "row_filter_reference.h"

#include <cmath>
#include <cstring>

RowOutcome filter_cell_reference(const float* const* rows, int window_height, int window_width,
                                 std::int32_t column, float* mean, bool* all_void)
{
    const int half_width = window_width / 2;

    // Every comparison of the gathering comes before the first addition, so
    // a NaN anywhere in the window wins over an overflow of this cell's sum.
    float window_values[25];
    std::int32_t valid_count = 0;
    for (int k = 0; k < window_height; ++k) {
        const float* row = rows[k];
        for (std::int32_t j = column - half_width; j <= column + half_width; ++j) {
            const float v = row[j];
            if (std::isnan(v))
                return RowOutcome::invalid_operation;
            if (v < void_threshold)
                window_values[valid_count++] = v;
        }
    }

    *all_void = valid_count == 0;
    if (valid_count == 0)
        return RowOutcome::done;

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

RowResult filter_row_reference(const float* const* rows, int window_height, int window_width,
                               std::int32_t column_count, float* out)
{
    RowResult result{RowOutcome::done, 0};
    if (column_count <= 0)
        return result;

    std::memcpy(out, rows[window_height / 2], sizeof(float) * static_cast<std::size_t>(column_count));

    const int half_width = window_width / 2;
    for (std::int32_t j = half_width; j < column_count - half_width; ++j) {
        float mean = 0.0f;
        bool all_void = false;
        result.outcome = filter_cell_reference(rows, window_height, window_width, j, &mean, &all_void);
        if (result.outcome != RowOutcome::done)
            return result;
        if (all_void)
            ++result.void_cells;
        else
            out[j] = mean;
    }
    return result;
}
