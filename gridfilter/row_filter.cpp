#include "row_filter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "row_filter_dispatch.h"
#include "row_filter_pool.h"
#include "row_filter_span.h"

extern const float void_threshold = std::bit_cast<float>(0x7B4097CEu);

void window_mean(std::int32_t valid_count, float* window_values)
{
    float window_sum = +0.0f;
    for (std::int32_t i = 0; i < valid_count; ++i)
        window_sum = window_sum + window_values[i];
    window_values[0] = window_sum / static_cast<float>(valid_count);
}

namespace {

// A row is split into one chunk per thread, each a multiple of this many
// cells, which is a multiple of every vector width.
constexpr std::int32_t min_chunk_cells = 64;

// Window values summed per row before splitting pays: below this the whole
// row costs less than waking the workers.
constexpr std::int32_t default_split_work = 40000;

FilterKernel best_kernel()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return FilterKernel::avx2;
    return FilterKernel::sse2;
#else
    return FilterKernel::reference;
#endif
}

// Whether splitting rows pays depends on the machine and on what else it
// runs: moving rows between the caches of the threads, or threads spinning
// beside the caller's reading and writing, may cost more than the arithmetic
// saved. Unless a thread count is set, filter_row therefore finds out on the
// pass itself. After a warm-up it takes blocks of rows alternately on one
// thread and split, times the rows from call to call (so that the caller's
// reading and writing count as well), and keeps the mode whose median row is
// clearly faster. The blocks are long and their first rows untimed, so that
// rows the caller buffered in one mode are not counted for the other, and
// they alternate, so that a slow phase of the machine does not decide alone.
// Either way every result is the same.
class SplitTrial {
public:
    // Whether the coming row is to be split.
    bool next_split()
    {
        if (decided_)
            return split_wins_;
        const auto now = std::chrono::steady_clock::now();
        // The row before this call, counted from 0 after the warm-up.
        const int previous = calls_ - warm_up_rows - 1;
        if (previous >= block_rows && previous % block_rows >= settle_rows) {
            const double interval = std::chrono::duration<double>(now - last_).count();
            if (last_split_)
                split_[split_count_++] = interval;
            else
                single_[single_count_++] = interval;
        }
        last_ = now;
        const int row = calls_++ - warm_up_rows;
        if (row < 0) {
            last_split_ = false;
        } else if (row < (blocks + 1) * block_rows) {
            // Block 0 is split and untimed (the threads start), then blocks
            // on one thread and split in turn.
            last_split_ = row / block_rows % 2 == 0;
        } else {
            decided_ = true;
            split_wins_ = median(split_, split_count_) < 0.9 * median(single_, single_count_);
            last_split_ = split_wins_;
        }
        return last_split_;
    }

private:
    static constexpr int warm_up_rows = 16;
    static constexpr int block_rows = 64;
    static constexpr int settle_rows = 16;
    static constexpr int blocks = 8;  // 4 on one thread, 4 split
    static constexpr int max_timed = blocks / 2 * (block_rows - settle_rows);

    static double median(double* values, int count)
    {
        if (count == 0)
            return 0.0;
        std::nth_element(values, values + count / 2, values + count);
        return values[count / 2];
    }

    int calls_ = 0;
    bool decided_ = false;
    bool split_wins_ = false;
    bool last_split_ = false;
    std::chrono::steady_clock::time_point last_;
    double single_[max_timed] = {};
    double split_[max_timed] = {};
    int single_count_ = 0;
    int split_count_ = 0;
};

struct Settings {
    FilterKernel kernel = best_kernel();
    int threads = 0;       // 0: chosen by trial, up to default_thread_count
    int split_cells = -1;  // -1: by the amount of work
    SplitTrial trial;
    std::unique_ptr<ChunkPool> pool;
};

Settings& settings()
{
    static Settings instance;
    return instance;
}

SpanFunction span_function(FilterKernel kernel, int window_height, int window_width)
{
    switch (kernel) {
    case FilterKernel::avx2: return avx2_span_function(window_height, window_width);
    case FilterKernel::sse2: return sse2_span_function(window_height, window_width);
    case FilterKernel::reference: break;
    }
    return reference_span_function(window_height, window_width);
}

// Half the processors, at most 4: enough for the arithmetic of a row to
// cost less than its reading and writing, without crowding a shared
// machine with spinning threads. Asked once: the count of processors comes
// from a file of the system.
int default_thread_count()
{
    static const int count = [] {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned use = cores / 2 < 1 ? 1 : cores / 2;
        return static_cast<int>(use < 4 ? use : 4);
    }();
    return count;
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

    static void run_chunk(void* context, int chunk)
    {
        auto& job = *static_cast<SplitRow*>(context);
        const std::int64_t first = job.begin + chunk * job.chunk_cells;
        const std::int64_t last = job.end - first < job.chunk_cells ? job.end : first + job.chunk_cells;
        job.results[chunk] = job.span(job.rows, static_cast<std::int32_t>(first),
                                      static_cast<std::int32_t>(last), job.out);
    }
};

}  // namespace

bool filter_kernel_supported(FilterKernel kernel)
{
    switch (kernel) {
    case FilterKernel::reference: return true;
    case FilterKernel::sse2: return best_kernel() != FilterKernel::reference;
    case FilterKernel::avx2: return best_kernel() == FilterKernel::avx2;
    }
    return false;
}

FilterKernel filter_kernel() { return settings().kernel; }

void set_filter_kernel(FilterKernel kernel)
{
    if (filter_kernel_supported(kernel))
        settings().kernel = kernel;
}

int filter_split_cells() { return settings().split_cells; }
void set_filter_split_cells(int cells) { settings().split_cells = cells; }

void set_filter_threads(int count)
{
    Settings& s = settings();
    s.threads = count < 1 ? 0 : count;
    s.trial = SplitTrial{};
    s.pool.reset();
}

int filter_threads() { return settings().threads; }

RowResult filter_row(const float* const* rows, int window_height, int window_width,
                     std::int32_t column_count, float* out)
{
    if (column_count <= 0)
        return {RowOutcome::done, 0};
    const float* centre = rows[window_height / 2];
    const std::int32_t half_width = window_width / 2;
    const std::int32_t begin = half_width;
    const std::int32_t end = column_count - half_width;
    if (end <= begin) {
        std::memcpy(out, centre, sizeof(float) * static_cast<std::size_t>(column_count));
        return {RowOutcome::done, 0};
    }
    // The border columns are copies; the span writes every cell between them.
    std::memcpy(out, centre, sizeof(float) * static_cast<std::size_t>(half_width));
    std::memcpy(out + end, centre + end, sizeof(float) * static_cast<std::size_t>(half_width));

    Settings& s = settings();
    const SpanFunction span = span_function(s.kernel, window_height, window_width);
    const std::int32_t cells = end - begin;
    const std::int32_t split_cells = s.split_cells >= 0
                                         ? s.split_cells
                                         : default_split_work / (window_height * window_width);
    const int threads = s.threads == 0                        ? default_thread_count()
                        : s.threads > ChunkPool::max_chunks ? ChunkPool::max_chunks
                                                            : s.threads;
    // In 64 bits: a row may hold nearly 2^31 cells.
    std::int64_t chunk_cells = (std::int64_t{cells} + threads - 1) / threads;
    chunk_cells = (chunk_cells + min_chunk_cells - 1) / min_chunk_cells * min_chunk_cells;
    const auto chunks = static_cast<int>((cells + chunk_cells - 1) / chunk_cells);
    if (cells < split_cells || chunks < 2 || (s.threads == 0 && !s.trial.next_split())) {
        const SpanResult r = span(rows, begin, end, out);
        return {r.outcome, r.void_cells};
    }

    if (!s.pool)
        s.pool = std::make_unique<ChunkPool>(threads);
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
