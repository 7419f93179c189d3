// The fast row filter against the plain reference, bit for bit, on random
// rows full of the values where vector code goes wrong: voids of every kind,
// -0.0, subnormals, -inf, NaNs with payloads and sums that overflow, on
// widths around the vector widths, the tile size and beyond 10,000.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "row_filter.h"
#include "row_filter_dispatch.h"
#include "row_filter_pool.h"
#include "row_filter_reference.h"
#include "row_filter_span.h"

namespace {

std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// How often each kind of value appears in a row, in parts per 10,000.
struct Mix {
    const char* name;
    int voids;
    int negative_zeros;
    int subnormals;
    int negative_infinities;
    int huge_negatives;  // near -3e38: two or three of them overflow a sum
    int nans;
};

constexpr Mix mixes[] = {
    {"ordinary", 200, 100, 100, 0, 0, 0},
    {"mostly void", 7000, 200, 200, 0, 0, 0},
    {"negative infinities", 300, 100, 100, 30, 0, 0},
    {"overflowing sums", 300, 100, 100, 10, 150, 0},
    {"rare NaNs", 200, 100, 100, 0, 0, 2},
    {"everything", 1500, 300, 300, 20, 40, 3},
};

float random_value(std::mt19937& random, const Mix& mix) {
    std::uniform_int_distribution<int> part(0, 9999);
    int p = part(random);
    const auto pick = [&](int share) {
        if (p < share) return true;
        p -= share;
        return false;
    };
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto bit_pattern = [&](std::uint32_t low, std::uint32_t high) {
        return std::bit_cast<float>(
            std::uniform_int_distribution<std::uint32_t>(low, high)(random));
    };
    if (pick(mix.voids)) {
        switch (part(random) % 5) {
            case 0:
                return void_threshold;
            case 1:
                return std::numeric_limits<float>::infinity();
            case 2:
                return bit_pattern(0x7B4097CEu, 0x7F7FFFFFu);  // threshold to the largest float
            case 3:
                return uniform(1.0e36f, 3.0e38f);
            default:
                return 1.0e36f;
        }
    }
    if (pick(mix.negative_zeros)) return -0.0f;
    if (pick(mix.subnormals))
        return bit_pattern(0x00000001u, 0x007FFFFFu) * (part(random) % 2 ? 1.0f : -1.0f);
    if (pick(mix.negative_infinities)) return -std::numeric_limits<float>::infinity();
    if (pick(mix.huge_negatives)) return uniform(-3.4e38f, -1.0e38f);
    if (pick(mix.nans))
        return part(random) % 2 ? bit_pattern(0x7F800001u, 0x7FFFFFFFu)   // NaNs, quiet or not,
                                : bit_pattern(0xFF800001u, 0xFFFFFFFFu);  // of either sign
    switch (part(random) % 6) {
        case 0:
            return std::nextafter(void_threshold, 0.0f);  // the largest valid value
        case 1:
            return uniform(-1.0e36f, 1.0e36f);
        case 2:
            return uniform(-1.0e-30f, 1.0e-30f);
        case 3:
            return static_cast<float>(part(random) % 7) - 3.0f;  // cancellations to exact zeros
        default:
            return uniform(-1000.0f, 1000.0f);
    }
}

struct Rows {
    std::vector<std::vector<float>> values;
    std::vector<const float*> pointers;
};

Rows random_rows(std::mt19937& random, const Mix& mix, int height, std::int32_t width) {
    Rows rows;
    rows.values.assign(static_cast<std::size_t>(height),
                       std::vector<float>(static_cast<std::size_t>(width)));
    for (auto& row : rows.values)
        for (auto& v : row) v = random_value(random, mix);
    for (const auto& row : rows.values) rows.pointers.push_back(row.data());
    return rows;
}

constexpr std::int32_t widths[] = {1,   2,   3,   4,   5,   6,    7,    8,     9,
                                   11,  15,  16,  17,  20,  21,   31,   33,    47,
                                   100, 511, 512, 513, 516, 1029, 4099, 10001, 12347};
constexpr int sizes[] = {1, 3, 5};

std::string describe(const Mix& mix, int height, int width, std::int32_t columns, unsigned seed) {
    return std::string(mix.name) + ", window " + std::to_string(height) + "x" +
           std::to_string(width) + ", " + std::to_string(columns) + " columns, seed " +
           std::to_string(seed);
}

// Every kernel, span by span: the same event in the same column, the same
// void count before it, the same bits in every cell filtered.
TEST(RowFilterDifferential, EveryKernelMatchesTheReferenceCellForCell) {
    std::vector<FilterKernel> kernels = {FilterKernel::sse2};
    if (filter_kernel_supported(FilterKernel::avx2)) kernels.push_back(FilterKernel::avx2);

    unsigned seed = 1;
    int events = 0;
    for (const Mix& mix : mixes)
        for (int height : sizes)
            for (int width : sizes)
                for (std::int32_t columns : widths) {
                    if (columns < width) continue;
                    std::mt19937 random(++seed);
                    const Rows rows = random_rows(random, mix, height, columns);
                    const std::int32_t begin = width / 2;
                    const std::int32_t end = columns - width / 2;
                    std::vector<float> expected(static_cast<std::size_t>(columns), 0.0f);
                    const SpanResult want = reference_span_function(height, width)(
                        rows.pointers.data(), begin, end, expected.data());
                    events += want.outcome != RowOutcome::done;
                    // The cells before the event are final even when there is one.
                    const std::int32_t settled =
                        want.outcome == RowOutcome::done ? end : want.event_column;
                    for (FilterKernel kernel : kernels) {
                        SCOPED_TRACE(describe(mix, height, width, columns, seed) +
                                     (kernel == FilterKernel::avx2 ? ", avx2" : ", sse2"));
                        SpanFunction span = kernel == FilterKernel::avx2
                                                ? avx2_span_function(height, width)
                                                : sse2_span_function(height, width);
                        std::vector<float> out(static_cast<std::size_t>(columns), 0.0f);
                        const SpanResult got = span(rows.pointers.data(), begin, end, out.data());
                        ASSERT_EQ(got.outcome, want.outcome);
                        ASSERT_EQ(got.void_cells, want.void_cells);
                        if (want.outcome != RowOutcome::done) {
                            ASSERT_EQ(got.event_column, want.event_column);
                        }
                        for (std::int32_t j = begin; j < settled; ++j)
                            ASSERT_EQ(bits(out[static_cast<std::size_t>(j)]),
                                      bits(expected[static_cast<std::size_t>(j)]))
                                << "column " << j;
                    }
                }
    // The mixes are meant to produce events often, but not in every row.
    EXPECT_GT(events, 50);
}

// Whole rows through filter_row, on one thread, split over several, and
// with the choice left to filter_row, for the widest kernel and for SSE2
// (which splits by default where the widest may not): the same outcome,
// void count and output row, border columns included.
TEST(RowFilterDifferential, SplitRowsMatchTheReference) {
    const FilterKernel kernel_before = filter_kernel();
    const int threads_before = filter_threads();
    const int split_before = filter_split_cells();
    constexpr std::int32_t wide[] = {513, 1029, 3001, 10001, 20011};
    unsigned seed = 1000;
    set_filter_split_cells(0);
    for (FilterKernel kernel : {kernel_before, FilterKernel::sse2})
        for (int threads : {1, 3, 0}) {
            set_filter_kernel(kernel);
            set_filter_threads(threads);
            for (const Mix& mix : mixes)
                for (int height : sizes)
                    for (int width : sizes)
                        for (std::int32_t columns : wide) {
                            std::mt19937 random(++seed);
                            const Rows rows = random_rows(random, mix, height, columns);
                            SCOPED_TRACE(describe(mix, height, width, columns, seed) + ", " +
                                         std::to_string(threads) + " threads" +
                                         (kernel == FilterKernel::sse2 ? ", sse2" : ""));
                            std::vector<float> expected(static_cast<std::size_t>(columns), 1.0f);
                            std::vector<float> out(static_cast<std::size_t>(columns), 2.0f);
                            const RowResult want = filter_row_reference(
                                rows.pointers.data(), height, width, columns, expected.data());
                            const RowResult got = filter_row(rows.pointers.data(), height, width,
                                                             columns, out.data());
                            ASSERT_EQ(got.outcome, want.outcome);
                            ASSERT_EQ(got.void_cells, want.void_cells);
                            if (want.outcome != RowOutcome::done) continue;
                            for (std::int32_t j = 0; j < columns; ++j)
                                ASSERT_EQ(bits(out[static_cast<std::size_t>(j)]),
                                          bits(expected[static_cast<std::size_t>(j)]))
                                    << "column " << j;
                        }
        }
    set_filter_kernel(kernel_before);
    set_filter_threads(threads_before);
    set_filter_split_cells(split_before);
}

// Runs of narrow rows side by side through filter_rows, which filters them
// as one long row and mends the cells near the rows' ends: against the
// reference row by row, on one thread and split over several, with the
// same outcome, the same rows done, their void count and every bit of them.
TEST(RowFilterDifferential, RunsOfNarrowRowsMatchRowByRow) {
    const FilterKernel kernel_before = filter_kernel();
    const int threads_before = filter_threads();
    const int split_before = filter_split_cells();
    constexpr std::int32_t narrow[] = {1, 2, 3, 4, 5, 6, 9, 10, 17, 33, 64};
    constexpr std::int32_t runs[] = {2, 3, 9, 300};
    unsigned seed = 5000;
    int events = 0;
    for (FilterKernel kernel : {kernel_before, FilterKernel::sse2})
        for (int threads : {0, 3}) {
            set_filter_kernel(kernel);
            set_filter_threads(threads);
            set_filter_split_cells(threads == 0 ? -1 : 0);
            for (const Mix& mix : mixes)
                for (int height : sizes)
                    for (int width : sizes)
                        for (std::int32_t columns : narrow)
                            for (std::int32_t run : runs) {
                                std::mt19937 random(++seed);
                                const Rows grid =
                                    random_rows(random, mix, 1, (run + height - 1) * columns);
                                const float* first = grid.values[0].data();
                                SCOPED_TRACE(describe(mix, height, width, columns, seed) + ", " +
                                             std::to_string(run) + " rows, " +
                                             std::to_string(threads) + " threads" +
                                             (kernel == FilterKernel::sse2 ? ", sse2" : ""));
                                const auto cells = static_cast<std::size_t>(run * columns);
                                std::vector<float> expected(cells, 1.0f);
                                RowsResult want{RowOutcome::done, 0, 0};
                                for (std::int32_t q = 0; q < run; ++q) {
                                    const float* window[5];
                                    for (int k = 0; k < height; ++k)
                                        window[k] = first + (q + k) * columns;
                                    const RowResult r =
                                        filter_row_reference(window, height, width, columns,
                                                             expected.data() + q * columns);
                                    if (r.outcome != RowOutcome::done) {
                                        want.outcome = r.outcome;
                                        break;
                                    }
                                    want.void_cells += r.void_cells;
                                    ++want.rows_done;
                                }
                                events += want.outcome != RowOutcome::done;

                                const float* window[5];
                                for (int k = 0; k < height; ++k) window[k] = first + k * columns;
                                std::vector<float> out(cells, 2.0f);
                                const RowsResult got =
                                    filter_rows(window, height, width, columns, run, out.data());
                                ASSERT_EQ(got.outcome, want.outcome);
                                ASSERT_EQ(got.rows_done, want.rows_done);
                                ASSERT_EQ(got.void_cells, want.void_cells);
                                const auto done =
                                    static_cast<std::size_t>(want.rows_done * columns);
                                for (std::size_t j = 0; j < done; ++j)
                                    ASSERT_EQ(bits(out[j]), bits(expected[j]))
                                        << "row " << j / columns << ", column " << j % columns;
                            }
        }
    // Events end runs early in some runs, not in all.
    EXPECT_GT(events, 100);
    set_filter_kernel(kernel_before);
    set_filter_threads(threads_before);
    set_filter_split_cells(split_before);
}

// Pairs of wide rows through filter_row_pair, the second's window the
// first's moved down one row: against the reference row by row, on one
// thread and split over several, with the same outcome, the same rows
// done, their void count and every bit of them. The pair kernels
// themselves finish every row without a NaN or an infinite sum.
TEST(RowFilterDifferential, PairsOfRowsMatchRowByRow) {
    const FilterKernel kernel_before = filter_kernel();
    const int threads_before = filter_threads();
    const int split_before = filter_split_cells();
    constexpr std::int32_t pair_widths[] = {1, 4, 5, 9, 17, 100, 513, 1029, 4099, 10001};
    unsigned seed = 9000;
    int second_row_events = 0;
    for (FilterKernel kernel : {kernel_before, FilterKernel::sse2})
        for (int threads : {1, 3}) {
            set_filter_kernel(kernel);
            set_filter_threads(threads);
            set_filter_split_cells(threads == 1 ? -1 : 0);
            for (const Mix& mix : mixes)
                for (int height : sizes)
                    for (int width : sizes)
                        for (std::int32_t columns : pair_widths) {
                            std::mt19937 random(++seed);
                            const Rows rows = random_rows(random, mix, height + 1, columns);
                            SCOPED_TRACE(describe(mix, height, width, columns, seed) + ", " +
                                         std::to_string(threads) + " threads" +
                                         (kernel == FilterKernel::sse2 ? ", sse2" : ""));
                            const auto cells = static_cast<std::size_t>(columns);
                            std::vector<float> expected[2] = {std::vector<float>(cells, 1.0f),
                                                              std::vector<float>(cells, 1.0f)};
                            RowsResult want{RowOutcome::done, 0, 0};
                            for (int q = 0; q < 2; ++q) {
                                const RowResult r =
                                    filter_row_reference(rows.pointers.data() + q, height, width,
                                                         columns, expected[q].data());
                                if (r.outcome != RowOutcome::done) {
                                    want.outcome = r.outcome;
                                    break;
                                }
                                want.void_cells += r.void_cells;
                                ++want.rows_done;
                            }
                            second_row_events +=
                                want.outcome != RowOutcome::done && want.rows_done == 1;

                            std::vector<float> out[2] = {std::vector<float>(cells, 2.0f),
                                                         std::vector<float>(cells, 2.0f)};
                            const RowsResult got =
                                filter_row_pair(rows.pointers.data(), height, width, columns,
                                                out[0].data(), out[1].data());
                            ASSERT_EQ(got.outcome, want.outcome);
                            ASSERT_EQ(got.rows_done, want.rows_done);
                            ASSERT_EQ(got.void_cells, want.void_cells);
                            for (int q = 0; q < want.rows_done; ++q)
                                for (std::size_t j = 0; j < cells; ++j)
                                    ASSERT_EQ(bits(out[q][j]), bits(expected[q][j]))
                                        << "row " << q << ", column " << j;

                            // The kernel alone, on the cells between the borders.
                            const PairSpanFunction pair =
                                kernel == FilterKernel::avx2
                                    ? avx2_pair_span_function(height, width)
                                    : sse2_pair_span_function(height, width);
                            const std::int32_t begin = width / 2;
                            if (pair == nullptr || columns - begin <= begin) continue;
                            std::vector<float> alone[2] = {std::vector<float>(cells, 3.0f),
                                                           std::vector<float>(cells, 3.0f)};
                            float* outs[2] = {alone[0].data(), alone[1].data()};
                            std::int64_t voids = -1;
                            const bool whole =
                                pair(rows.pointers.data(), begin, columns - begin, outs, voids);
                            if (mix.nans == 0 && mix.negative_infinities == 0 &&
                                mix.huge_negatives == 0) {
                                ASSERT_TRUE(whole);
                            }
                            if (!whole) continue;
                            ASSERT_EQ(want.rows_done, 2);
                            EXPECT_EQ(voids, want.void_cells);
                            for (int q = 0; q < 2; ++q)
                                for (std::int32_t j = begin; j < columns - begin; ++j)
                                    ASSERT_EQ(bits(alone[q][static_cast<std::size_t>(j)]),
                                              bits(expected[q][static_cast<std::size_t>(j)]))
                                        << "kernel alone, row " << q << ", column " << j;
                        }
        }
    // Some pairs end in their second row: the first is then complete.
    EXPECT_GT(second_row_events, 20);
    set_filter_kernel(kernel_before);
    set_filter_threads(threads_before);
    set_filter_split_cells(split_before);
}

// Why a void may enter a lane's sum as +0.0: a sum that starts at +0.0 never
// becomes -0.0 (in round-to-nearest, x + y is -0.0 only when both are -0.0),
// and s + +0.0 is s for every other s, -inf and subnormals included.
TEST(RowFilterDifferential, PositiveZeroIsNeutralInSumsThatStartAtPositiveZero) {
    const Mix valid_only = {"valid values", 0, 2000, 2000, 100, 500, 0};
    std::mt19937 random(7);
    for (int trial = 0; trial < 20000; ++trial) {
        float plain = +0.0f;
        float padded = +0.0f;
        for (int i = 0; i < 25; ++i) {
            const float v = random_value(random, valid_only);
            if (random() % 2) padded = padded + +0.0f;
            plain = plain + v;
            padded = padded + v;
            ASSERT_NE(bits(plain), bits(-0.0f));
        }
        ASSERT_EQ(bits(padded), bits(plain)) << "trial " << trial;
    }
}

// The pool hands out every chunk of every job exactly once, also when jobs
// follow one another faster than the workers wake.
TEST(ChunkPool, RunsEveryChunkOnceInEveryJob) {
    ChunkPool pool(4);
    struct Counts {
        std::atomic<int> runs[ChunkPool::max_chunks];
    } counts;
    std::mt19937 random(3);
    for (int job = 0; job < 3000; ++job) {
        const int chunk_count = 1 + static_cast<int>(random() % 40);
        for (auto& c : counts.runs) c.store(0);
        pool.run(
            chunk_count,
            [](void* context, int chunk) {
                static_cast<Counts*>(context)->runs[chunk].fetch_add(1);
            },
            &counts);
        for (int i = 0; i < ChunkPool::max_chunks; ++i)
            ASSERT_EQ(counts.runs[i].load(), i < chunk_count ? 1 : 0)
                << "job " << job << ", chunk " << i;
    }
}

// Chunks that outlast the spin, and jobs far enough apart for the workers
// to fall asleep: the caller sleeps until the last chunk is done and is
// woken for it, the workers are woken for every job, and run returns only
// when every chunk has finished.
TEST(ChunkPool, SleepsAndWakesForSlowChunksAndSlowJobs) {
    ChunkPool pool(3);
    struct Counts {
        std::atomic<int> runs[3];
        std::atomic<int> finished{0};
    } counts;
    for (int job = 0; job < 100; ++job) {
        for (auto& c : counts.runs) c.store(0);
        counts.finished.store(0);
        pool.run(
            3,
            [](void* context, int chunk) {
                auto& c = *static_cast<Counts*>(context);
                c.runs[chunk].fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(chunk == 2 ? 300 : 50));
                c.finished.fetch_add(1);
            },
            &counts);
        ASSERT_EQ(counts.finished.load(), 3) << "job " << job;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(counts.runs[i].load(), 1) << "job " << job << ", chunk " << i;
        std::this_thread::sleep_for(std::chrono::microseconds(job % 2 == 0 ? 200 : 0));
    }
}

}  // namespace
