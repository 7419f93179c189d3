#include "row_filter.h"

#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "row_filter_dispatch.h"
#include "row_filter_pool.h"
#include "row_filter_span.h"

extern const float void_threshold = std::bit_cast<float>(0x7B4097CEu);

void window_mean(std::int32_t valid_count, float* window_values) {
    float window_sum = +0.0f;
    for (std::int32_t i = 0; i < valid_count; ++i) window_sum = window_sum + window_values[i];
    window_values[0] = window_sum / static_cast<float>(valid_count);
}

namespace {

// A row is split into one chunk per thread, each a multiple of this many
// cells, which is a multiple of every vector width.
constexpr std::int32_t min_chunk_cells = 64;

// Window values summed per row below which a row is never split: the whole
// row costs less than waking the workers.
constexpr std::int32_t min_split_work = 40000;

// Window values summed per row that one thread takes on, by kernel, when
// the thread count is left to filter_row: a row of more work is split over
// as many threads as it needs to stay within that (up to
// default_thread_count). Measured on whole passes, where each new input
// row arrives in the cache of the thread that read it and a split row's
// workers must first fetch their columns of the window rows from there,
// and where a row of that much work costs about what reading and writing
// it costs: on rows of 10,000 cells the eight lanes of AVX2 filter a 3x3
// window on one thread and a 5x5 window on two, the four of SSE2 need two
// and three, the reference gains early. Deciding by the kernel and the
// window alone keeps every run of a pass on the same plan, whatever else
// the machine does meanwhile.
constexpr std::int64_t thread_work(FilterKernel kernel) {
    switch (kernel) {
        case FilterKernel::reference:
            return min_split_work;
        case FilterKernel::sse2:
            return 85000;
        case FilterKernel::avx2:
            return 200000;
    }
    return min_split_work;
}

FilterKernel best_kernel() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return FilterKernel::avx2;
    return FilterKernel::sse2;
#else
    return FilterKernel::reference;
#endif
}

SpanFunction span_function(FilterKernel kernel, int window_height, int window_width) {
    switch (kernel) {
        case FilterKernel::avx2:
            return avx2_span_function(window_height, window_width);
        case FilterKernel::sse2:
            return sse2_span_function(window_height, window_width);
        case FilterKernel::reference:
            break;
    }
    return reference_span_function(window_height, window_width);
}

struct Settings {
    FilterKernel kernel = best_kernel();
    int threads = 0;       // 0: by the kernel and the window, up to default_thread_count
    int split_cells = -1;  // -1: by the amount of work
    std::unique_ptr<ChunkPool> pool;

    // The span function of the last row's window with this kernel: a pass
    // asks for the same one at every row.
    SpanFunction span = nullptr;
    FilterKernel span_kernel = FilterKernel::reference;
    int span_window = 0;  // height * 8 + width

    PairSpanFunction pair = nullptr;
    FilterKernel pair_kernel = FilterKernel::reference;
    int pair_window = 0;

    // The pair span of the window with this kernel; nullptr when there is
    // none (the reference, or a window of one row).
    PairSpanFunction pair_for(int window_height, int window_width) {
        const int window = window_height * 8 + window_width;
        if (pair_window != window || pair_kernel != kernel) {
            pair = kernel == FilterKernel::avx2
                       ? avx2_pair_span_function(window_height, window_width)
                   : kernel == FilterKernel::sse2
                       ? sse2_pair_span_function(window_height, window_width)
                       : nullptr;
            pair_kernel = kernel;
            pair_window = window;
        }
        return pair;
    }

    SpanFunction span_for(int window_height, int window_width) {
        const int window = window_height * 8 + window_width;
        if (span == nullptr || span_kernel != kernel || span_window != window) {
            span = span_function(kernel, window_height, window_width);
            span_kernel = kernel;
            span_window = window;
        }
        return span;
    }
};

Settings& settings() {
    static Settings instance;
    return instance;
}

// Half the processors, at most 4: enough for the arithmetic of a row to
// cost less than its reading and writing, without crowding a shared
// machine with spinning threads. Asked once: the count of processors comes
// from a file of the system.
int default_thread_count() {
    static const int count = [] {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned use = cores / 2 < 1 ? 1 : cores / 2;
        return static_cast<int>(use < 4 ? use : 4);
    }();
    return count;
}

// The threads to split a row of cells over, each summing window values per
// cell: 1 or fewer for none.
int split_threads(const Settings& s, std::int32_t cells, int window_values) {
    const std::int64_t work = std::int64_t{cells} * window_values;
    const int chosen = s.threads > ChunkPool::max_chunks ? ChunkPool::max_chunks : s.threads;
    if (s.split_cells >= 0) {
        if (cells < s.split_cells) return 1;
        return chosen == 0 ? default_thread_count() : chosen;
    }
    if (chosen != 0) return work < min_split_work ? 1 : chosen;
    const std::int64_t per_thread = thread_work(s.kernel);
    if (work <= per_thread) return 1;
    const std::int64_t needed = (work + per_thread - 1) / per_thread;
    return static_cast<int>(needed < default_thread_count() ? needed : default_thread_count());
}

// The job of one split row: each chunk reports on its own cells, and the
// row's outcome is the first event by column, which is the first in cell
// order since chunks hold increasing columns.
struct SplitRow {
    SpanFunction span;
    const float* const* rows;
    float* out;
    std::int32_t begin;
    std::int32_t end;
    std::int64_t chunk_cells;
    SpanResult results[ChunkPool::max_chunks];

    static void run_chunk(void* context, int chunk) {
        auto& job = *static_cast<SplitRow*>(context);
        const std::int64_t first = job.begin + chunk * job.chunk_cells;
        const std::int64_t last =
            job.end - first < job.chunk_cells ? job.end : first + job.chunk_cells;
        job.results[chunk] = job.span(job.rows, static_cast<std::int32_t>(first),
                                      static_cast<std::int32_t>(last), job.out);
    }
};

}  // namespace

bool filter_kernel_supported(FilterKernel kernel) {
    switch (kernel) {
        case FilterKernel::reference:
            return true;
        case FilterKernel::sse2:
            return best_kernel() != FilterKernel::reference;
        case FilterKernel::avx2:
            return best_kernel() == FilterKernel::avx2;
    }
    return false;
}

FilterKernel filter_kernel() {
    return settings().kernel;
}

void set_filter_kernel(FilterKernel kernel) {
    if (filter_kernel_supported(kernel)) settings().kernel = kernel;
}

int filter_split_cells() {
    return settings().split_cells;
}
void set_filter_split_cells(int cells) {
    settings().split_cells = cells;
}

void set_filter_threads(int count) {
    Settings& s = settings();
    s.threads = count < 1 ? 0 : count;
    s.pool.reset();
}

int filter_threads() {
    return settings().threads;
}

namespace {

// The chunks that cells of this much work per cell are split into over the
// pool's threads, each chunk_cells long (the last one shorter): 1 when they
// stay on the calling thread, which a span of one chunk or less always
// does, whatever the setting, and so does every span when the pool's
// memory cannot be had.
int split_chunks(Settings& s, std::int32_t cells, int window_values, std::int64_t& chunk_cells) {
    const int threads = cells <= min_chunk_cells ? 1 : split_threads(s, cells, window_values);
    if (threads < 2) return 1;
    // In 64 bits: a row may hold nearly 2^31 cells.
    chunk_cells = (std::int64_t{cells} + threads - 1) / threads;
    chunk_cells = (chunk_cells + min_chunk_cells - 1) / min_chunk_cells * min_chunk_cells;
    const auto chunks = static_cast<int>((cells + chunk_cells - 1) / chunk_cells);
    if (chunks >= 2 && !s.pool) s.pool.reset(new (std::nothrow) ChunkPool(threads));
    return chunks < 2 || !s.pool ? 1 : chunks;
}

// Cells begin .. end - 1 of out by span, split over the pool's threads when
// there is enough work in them to pay for it.
RowResult run_span(Settings& s, SpanFunction span, const float* const* rows, std::int32_t begin,
                   std::int32_t end, int window_values, float* out) {
    std::int64_t chunk_cells = 0;
    const int chunks = split_chunks(s, end - begin, window_values, chunk_cells);
    if (chunks < 2) {
        const SpanResult r = span(rows, begin, end, out);
        return {r.outcome, r.void_cells};
    }
    static SplitRow job;
    job.span = span;
    job.rows = rows;
    job.out = out;
    job.begin = begin;
    job.end = end;
    job.chunk_cells = chunk_cells;
    s.pool->run(chunks, SplitRow::run_chunk, &job);

    RowResult result{RowOutcome::done, 0};
    for (int i = 0; i < chunks; ++i) {
        result.void_cells += job.results[i].void_cells;
        if (job.results[i].outcome != RowOutcome::done) {
            result.outcome = job.results[i].outcome;
            break;
        }
    }
    return result;
}

// The job of one split pair of rows: each chunk the same columns of both.
struct SplitPair {
    PairSpanFunction pair;
    const float* const* rows;
    float* const* outs;
    std::int32_t begin;
    std::int32_t end;
    std::int64_t chunk_cells;
    bool whole[ChunkPool::max_chunks];
    std::int64_t voids[ChunkPool::max_chunks];

    static void run_chunk(void* context, int chunk) {
        auto& job = *static_cast<SplitPair*>(context);
        const std::int64_t first = job.begin + chunk * job.chunk_cells;
        const std::int64_t last =
            job.end - first < job.chunk_cells ? job.end : first + job.chunk_cells;
        job.whole[chunk] = job.pair(job.rows, static_cast<std::int32_t>(first),
                                    static_cast<std::int32_t>(last), job.outs, job.voids[chunk]);
    }
};

// Cells begin .. end - 1 of a pair of rows, split over the pool's threads as
// run_span splits one row; false when a chunk gave up.
bool run_pair_span(Settings& s, PairSpanFunction pair, const float* const* rows, std::int32_t begin,
                   std::int32_t end, int window_values, float* const* outs, std::int64_t& voids) {
    std::int64_t chunk_cells = 0;
    const int chunks = split_chunks(s, end - begin, window_values, chunk_cells);
    if (chunks < 2) return pair(rows, begin, end, outs, voids);
    static SplitPair job;
    job.pair = pair;
    job.rows = rows;
    job.outs = outs;
    job.begin = begin;
    job.end = end;
    job.chunk_cells = chunk_cells;
    s.pool->run(chunks, SplitPair::run_chunk, &job);
    voids = 0;
    for (int i = 0; i < chunks; ++i) {
        if (!job.whole[i]) return false;
        voids += job.voids[i];
    }
    return true;
}

// The border columns of an output row, copies of its centre row: the
// half_width columns before the first filtered one and those from end on.
// Value by value: at most two on each side.
void copy_border(const float* centre, std::int32_t half_width, std::int32_t end, float* out) {
    for (std::int32_t j = 0; j < half_width; ++j) {
        std::memcpy(out + j, centre + j, sizeof(float));
        std::memcpy(out + end + j, centre + end + j, sizeof(float));
    }
}

// Whether the window centred on cell x of a run of rows side by side holds
// no valid value, where that window runs over into the neighbouring row.
// The run had no NaN under any window.
bool window_all_void(const float* const* rows, int window_height, int window_width,
                     std::int64_t x) {
    if (rows[window_height / 2][x] < void_threshold) return false;
    for (int k = 0; k < window_height; ++k)
        for (int d = 0; d < window_width; ++d)
            if (rows[k][x - window_width / 2 + d] < void_threshold) return false;
    return true;
}

}  // namespace

RowResult filter_row(const float* const* rows, int window_height, int window_width,
                     std::int32_t column_count, float* out) {
    if (column_count <= 0) return {RowOutcome::done, 0};
    const float* centre = rows[window_height / 2];
    const std::int32_t half_width = window_width / 2;
    const std::int32_t begin = half_width;
    const std::int32_t end = column_count - half_width;
    if (end <= begin) {
        std::memcpy(out, centre, sizeof(float) * static_cast<std::size_t>(column_count));
        return {RowOutcome::done, 0};
    }
    // The span writes every cell between the border columns.
    copy_border(centre, half_width, end, out);
    Settings& s = settings();
    return run_span(s, s.span_for(window_height, window_width), rows, begin, end,
                    window_height * window_width, out);
}

bool row_pairs_pay(int window_height, int window_width) {
    return settings().pair_for(window_height, window_width) != nullptr;
}

RowsResult filter_row_pair(const float* const* rows, int window_height, int window_width,
                           std::int32_t column_count, float* first_out, float* second_out) {
    if (column_count <= 0) return {RowOutcome::done, 2, 0};
    Settings& s = settings();
    const PairSpanFunction pair = s.pair_for(window_height, window_width);
    const std::int32_t half_width = window_width / 2;
    const std::int32_t end = column_count - half_width;
    if (pair != nullptr && end > half_width) {
        copy_border(rows[window_height / 2], half_width, end, first_out);
        copy_border(rows[window_height / 2 + 1], half_width, end, second_out);
        float* outs[2] = {first_out, second_out};
        std::int64_t voids = 0;
        if (run_pair_span(s, pair, rows, half_width, end, window_height * window_width, outs,
                          voids))
            return {RowOutcome::done, 2, voids};
    }
    const RowResult first = filter_row(rows, window_height, window_width, column_count, first_out);
    if (first.outcome != RowOutcome::done) return {first.outcome, 0, 0};
    const RowResult second =
        filter_row(rows + 1, window_height, window_width, column_count, second_out);
    if (second.outcome != RowOutcome::done) return {second.outcome, 1, first.void_cells};
    return {RowOutcome::done, 2, std::int64_t{first.void_cells} + second.void_cells};
}

RowsResult filter_rows(const float* const* rows, int window_height, int window_width,
                       std::int32_t column_count, std::int32_t row_count, float* out) {
    if (row_count <= 0 || column_count <= 0) return {RowOutcome::done, row_count, 0};
    if (row_count == 1) {
        const RowResult r = filter_row(rows, window_height, window_width, column_count, out);
        return {r.outcome, r.outcome == RowOutcome::done ? 1 : 0, r.void_cells};
    }
    const float* centre = rows[window_height / 2];
    const std::int32_t half_width = window_width / 2;
    const std::int64_t cells = std::int64_t{column_count} * row_count;
    if (column_count <= 2 * half_width) {
        std::memcpy(out, centre, sizeof(float) * static_cast<std::size_t>(cells));
        return {RowOutcome::done, row_count, 0};
    }

    // The rows as one long row: every cell's window is its own except near
    // the rows' ends, where it runs over into the next or the previous row.
    // Those border cells are copies, and their windows must count for
    // nothing: an all-void one is taken off the count, and an event in the
    // run sends the rows to filter_row one by one, where every event is
    // found in its own row's order.
    if (cells + half_width <= INT32_MAX) {
        Settings& s = settings();
        const RowResult run = run_span(s, s.span_for(window_height, window_width), rows, half_width,
                                       static_cast<std::int32_t>(cells - half_width),
                                       window_height * window_width, out);
        if (run.outcome == RowOutcome::done) {
            std::int64_t voids = run.void_cells;
            for (std::int64_t q = 0; q < row_count; ++q) {
                const std::int64_t first = q * column_count;
                const std::int64_t last = first + column_count - half_width;
                for (std::int32_t j = 0; j < half_width; ++j) {
                    if (q > 0 && window_all_void(rows, window_height, window_width, first + j))
                        --voids;
                    if (q + 1 < row_count &&
                        window_all_void(rows, window_height, window_width, last + j))
                        --voids;
                    std::memcpy(out + first + j, centre + first + j, sizeof(float));
                    std::memcpy(out + last + j, centre + last + j, sizeof(float));
                }
            }
            return {RowOutcome::done, row_count, voids};
        }
    }

    RowsResult result{RowOutcome::done, 0, 0};
    for (std::int32_t q = 0; q < row_count; ++q) {
        const std::int64_t offset = std::int64_t{q} * column_count;
        const float* window[5];
        for (int k = 0; k < window_height; ++k) window[k] = rows[k] + offset;
        const RowResult r =
            filter_row(window, window_height, window_width, column_count, out + offset);
        if (r.outcome != RowOutcome::done) {
            result.outcome = r.outcome;
            return result;
        }
        result.void_cells += r.void_cells;
        ++result.rows_done;
    }
    return result;
}
