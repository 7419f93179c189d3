// The filter pass over one output row, written as plainly as the algorithm
// reads: gather each cell's window in order, then add in order, then divide.
// It is the yardstick for the fast filter_row and its fallback when a row
// holds an event (a NaN or an overflowing sum) that has to be located.
#pragma once

#include <cstdint>

#include "row_filter.h"

// Same contract as filter_row.
RowResult filter_row_reference(const float* const* rows, int window_height, int window_width,
                               std::int32_t column_count, float* out);

// One cell, column index column (counted from 0) of the centre row: the event
// that the cell raises, if any; otherwise *mean is its new value, or it is
// left alone and *all_void is set when its window holds no valid value.
RowOutcome filter_cell_reference(const float* const* rows, int window_height, int window_width,
                                 std::int32_t column, float* mean, bool* all_void);
