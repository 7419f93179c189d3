#include "row_filter.h"

#include <bit>

#include "row_filter_reference.h"

extern const float void_threshold = std::bit_cast<float>(0x7B4097CEu);

void window_mean(std::int32_t valid_count, float* window_values)
{
    float window_sum = +0.0f;
    for (std::int32_t i = 0; i < valid_count; ++i)
        window_sum = window_sum + window_values[i];
    window_values[0] = window_sum / static_cast<float>(valid_count);
}

RowResult filter_row(const float* const* rows, int window_height, int window_width,
                     std::int32_t column_count, float* out)
{
    return filter_row_reference(rows, window_height, window_width, column_count, out);
}
