// The filter pass over one output row: the void-aware windowed mean of every
// cell on which the window can be centred, computed bit for bit as single
// precision additions in gathering order from +0.0, then one division.
#pragma once

#include <cstdint>

// A value is valid when it is strictly below this (bit pattern 0x7B4097CE).
extern const float void_threshold;

enum class RowOutcome {
    done,               // out holds the row; void_cells counts the all-void windows
    invalid_operation,  // a NaN was compared with the threshold: report M6101
    overflow,           // a window sum left the single-precision range: report M6104
};

struct RowResult {
    RowOutcome outcome;
    std::int32_t void_cells;
};

// rows[0] .. rows[window_height - 1] are the input rows under the window, top
// to bottom, each column_count values; out receives the centre row
// (rows[window_height / 2]) with columns window_width / 2 + 1 ..
// column_count - window_width / 2 (counted from 1) replaced by their means.
// When the outcome is not done, it is the first event in cell order (left to
// right; within a cell every comparison comes before the first addition) and
// out must not be written to the file. The window sizes are odd, 1 to 5.
// One thread at a time may call filter_row; it allocates nothing per row.
RowResult filter_row(const float* const* rows, int window_height, int window_width,
                     std::int32_t column_count, float* out);

struct RowsResult {
    RowOutcome outcome;       // done, or the event of row rows_done
    std::int32_t rows_done;   // rows whose output is complete: all of them when done
    std::int64_t void_cells;  // all-void windows of those rows
};

// filter_row for row_count consecutive output rows of a grid whose rows lie
// side by side: output row q (from 0) has its window rows at rows[k] + q *
// column_count and goes to out + q * column_count. The outcome is the first
// event in row order; the rows before it are complete, the event's row and
// those after it must not be written. Every row is as filter_row makes it.
RowsResult filter_rows(const float* const* rows, int window_height, int window_width,
                       std::int32_t column_count, std::int32_t row_count, float* out);

// filter_row for two output rows, the second's window the first's moved
// down one row: rows[0 .. window_height] are the input rows of both, and
// the outputs go to first_out and second_out. The outcome is the first
// event in row order, as filter_rows gives it.
RowsResult filter_row_pair(const float* const* rows, int window_height, int window_width,
                           std::int32_t column_count, float* first_out, float* second_out);

// Whether filter_row_pair, with the kernel in use, filters two rows of this
// window faster than filter_row does them one by one (it reads each input
// value once for both); else it only calls filter_row twice.
bool row_pairs_pay(int window_height, int window_width);

// Threads that filter_row may use for one row, the calling thread included.
// 0 (the default): as many as the row's work needs with the kernel in use
// (measured on whole passes), up to half the processors and at most 4;
// 1: never split; 2 or more: split every row wide enough to pay for it.
// The threads start with the first row split and stay until the program
// ends. Every result is the same for every setting.
void set_filter_threads(int count);
int filter_threads();  // the setting

// One mean: replaces window_values[0] by the sum of window_values[0 ..
// valid_count - 1], added in order from +0.0, divided by valid_count.
void window_mean(std::int32_t valid_count, float* window_values);
