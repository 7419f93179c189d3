// Internal to the row filter: a span is a run of neighbouring cells of one
// output row, the unit that one kernel call filters and that one thread takes.
#pragma once

#include <cstdint>

#include "row_filter.h"

struct SpanResult {
    RowOutcome outcome;         // done, or the first event in the span
    std::int32_t event_column;  // where that event is (counted from 0), unless done
    std::int32_t void_cells;    // all-void cells of the span before the event (all when done)
};

// Filters cells begin .. end - 1 (counted from 0) of the centre row into the
// same columns of out; reads rows[k][begin - half_width .. end - 1 + half_width]
// only. Writes no other column of out. Stops at the first event.
using SpanFunction = SpanResult (*)(const float* const* rows, std::int32_t begin, std::int32_t end,
                                    float* out);

// Filters cells begin .. end - 1 of two output rows at once: the first's
// window rows are rows[0 .. H - 1], the second's rows[1 .. H], for a window
// of H rows; into outs[0] and outs[1]. True when every cell is done, voids
// then holding the all-void cells of both; false at a NaN or an infinite
// sum, when the rows must be filtered one by one (outs hold anything).
using PairSpanFunction = bool (*)(const float* const* rows, std::int32_t begin, std::int32_t end,
                                  float* const* outs, std::int64_t& voids);

// One cell by the reference, applied to out and result as a span applies
// it: true when the cell raised an event, which result then holds.
bool settle_cell(const float* const* rows, int window_height, int window_width, std::int32_t column,
                 float* out, SpanResult& result);

// The kernels for one window shape (height and width odd, 1 to 5).
SpanFunction reference_span_function(int window_height, int window_width);
SpanFunction sse2_span_function(int window_height, int window_width);
SpanFunction avx2_span_function(int window_height, int window_width);
// The vector kernels' pairs; nullptr for a window of one row.
PairSpanFunction sse2_pair_span_function(int window_height, int window_width);
PairSpanFunction avx2_pair_span_function(int window_height, int window_width);
