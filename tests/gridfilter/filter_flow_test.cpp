// The whole flow in-process: run_filter and the end of the run over a
// console of in-memory streams and real grid files, with the threads of the
// pass and with none to be had.
#include "filter_flow.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "grid_file.h"
#include "row_filter.h"
#include "row_filter_dispatch.h"
#include "run_end.h"
#include "test_support.h"
#include "thread_start.h"

namespace {

using test::Row;

struct InProcessRun {
    std::string out;
    std::string err;
    int status;
    std::string output;  // the output grid file afterwards
};

// Both streams redirected; answers name files in dir.
InProcessRun run_in_process(const test::TempDir& dir, const std::string& input,
                            const std::string& window) {
    test::StringSource in(dir / input + "\n" + dir / "out.grd" + "\n" + window + "\n");
    test::StringSink out;
    test::StringSink err;
    Console console(in, out, false, false, {});
    GridFiles files;
    const RunOutcome outcome = run_filter(console, files);
    const int status = end_run_status(outcome, console, files, err);
    return {out.bytes, err.bytes, status, test::read_file(dir / "out.grd")};
}

// Threads refused for as long as it lives; rows split over four threads
// (a pool made afresh, so that it meets the refusal too).
class ThreadsRefused {
  public:
    explicit ThreadsRefused(bool refused) : threads_before_(filter_threads()) {
        refuse_thread_starts(refused);
        set_filter_threads(4);
    }
    ~ThreadsRefused() {
        refuse_thread_starts(false);
        set_filter_threads(threads_before_);
    }

  private:
    int threads_before_;
};

TEST(FilterFlow, WithoutThreadsTheRunIsTheSame) {
    test::TempDir dir;
    constexpr int columns = 9000;
    const std::vector<Row> wide = test::varied_rows(12, columns);
    std::vector<Row> with_nan = wide;
    with_nan[7].values[columns - 3] = std::numeric_limits<float>::quiet_NaN();
    const std::string whole = test::grid_file_bytes(columns, wide);
    std::vector<Row> tall;
    for (int i = 0; i < 2500; ++i)
        tall.push_back({test::le32(static_cast<std::uint32_t>(i)),
                        std::vector<float>(300, static_cast<float>(i % 17))});
    test::write_file(dir / "wide.grd", whole);
    test::write_file(dir / "nan.grd", test::grid_file_bytes(columns, with_nan));
    test::write_file(dir / "cut.grd", whole.substr(0, whole.size() / 2));
    test::write_file(dir / "tall.grd", test::grid_file_bytes(300, tall));

    struct Case {
        const char* input;
        const char* window;
        int status;
    };
    // Rows split over the pool, a NaN in a split row, a file cut short, and
    // more rows than the rings hold.
    constexpr Case cases[] = {{"wide.grd", "5 5", 0},
                              {"nan.grd", "5 5", 129},
                              {"cut.grd", "3 3", 1},
                              {"tall.grd", "3 3", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        InProcessRun runs[2];
        for (const bool refused : {false, true}) {
            const ThreadsRefused threads(refused);
            runs[refused ? 1 : 0] = run_in_process(dir, c.input, c.window);
        }
        EXPECT_EQ(runs[0].status, c.status) << runs[0].err;
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_TRUE(runs[1].output == runs[0].output);
    }
    const test::Smoothed expected = test::smoothed(wide, 5, 5);
    const ThreadsRefused threads(true);
    EXPECT_TRUE(run_in_process(dir, "wide.grd", "5 5").output ==
                test::grid_file_bytes(columns, expected.rows));
}

// Narrow rows pass between the stages and through the filter thousands at a
// time, as runs of rows side by side; each run must come out as the rows
// would one by one: every shape of window, grids past the rings' ends,
// windows that are mostly void, and a row stored in a longer record than
// its values need (the rest of which is dropped); with threads, and for
// one window without.
TEST(FilterFlow, NarrowRowsPassInRunsAsOneByOne) {
    test::TempDir dir;
    struct Shape {
        int columns;
        int rows;
    };
    // More rows than the rings hold: 131,072 rows of one column, 65,536 of
    // three, 16,384 of ten, 8,192 of 33 and 4,096 of 64.
    constexpr Shape shapes[] = {{1, 140000}, {3, 70000}, {10, 17000}, {33, 9000}, {64, 4500}};
    constexpr const char* windows[] = {"5 1", "3 3", "5 5", "1 1"};
    for (const Shape& shape : shapes)
        for (const bool mostly_void : {false, true}) {
            std::vector<Row> rows = test::varied_rows(shape.rows, shape.columns);
            if (mostly_void)
                for (std::size_t i = 0; i < rows.size(); ++i)
                    for (std::size_t j = 0; j < rows[i].values.size(); ++j)
                        if ((i * 5 + j * 3) % 11 != 0) rows[i].values[j] = 2.0e36f;
            // Row 1,000 in a record three bytes longer than its data.
            std::string file = "\x4b" + test::framed(test::header_bytes(shape.columns, shape.rows));
            for (std::size_t i = 0; i < rows.size(); ++i)
                file += test::framed(test::row_data(rows[i]) + (i == 999 ? "xyz" : ""));
            file += '\x82';
            test::write_file(dir / "narrow.grd", file);
            for (const char* window : windows) {
                SCOPED_TRACE(std::to_string(shape.columns) + " columns, window " + window +
                             (mostly_void ? ", mostly void" : ""));
                const int height = window[0] - '0', width = window[2] - '0';
                const test::Smoothed expected = test::smoothed(rows, height, width);
                const std::string count = std::to_string(expected.void_count);
                const std::string result =
                    "\n" + std::string(9 - count.size(), ' ') + count + " dvals remain\r\n";
                for (const bool refused : {false, true}) {
                    if (refused && std::string_view(window) != "5 5") continue;
                    SCOPED_TRACE(refused ? "without threads" : "with threads");
                    const ThreadsRefused threads(refused);
                    const InProcessRun run = run_in_process(dir, "narrow.grd", window);
                    ASSERT_EQ(run.status, 0) << run.err;
                    EXPECT_NE(run.out.find(result), std::string::npos) << run.out;
                    ASSERT_TRUE(run.output == test::grid_file_bytes(shape.columns, expected.rows));
                }
            }
        }
}

// Wide rows of a 5 x 5 window go through the filter two at a time, the
// pair's input rows read once for both: every run must end as the reference
// kernel's, which takes them one by one. A NaN, an overflow or a cut file
// falls in the first row of a pair in one case and in the second in the
// next; split over threads, on one, and with none to be had.
TEST(FilterFlow, WideRowsInPairsAsOneByOne) {
    test::TempDir dir;
    constexpr int columns = 300;
    const std::vector<Row> rows = test::varied_rows(40, columns);
    struct Case {
        const char* name;
        int row;  // from 0; -1 for none
        float value;
        bool cut;
        int status;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr Case cases[] = {{"clean", -1, 0.0f, false, 0},
                              {"NaN", 10, nan, false, 129},
                              {"NaN", 11, nan, false, 129},
                              {"overflow", 20, -3.0e38f, false, 132},
                              {"overflow", 21, -3.0e38f, false, 132},
                              {"cut", 15, 0.0f, true, 1},
                              {"cut", 16, 0.0f, true, 1}};
    const FilterKernel kernel_before = filter_kernel();
    const int split_before = filter_split_cells();
    for (const Case& c : cases) {
        std::vector<Row> grid = rows;
        if (c.row >= 0 && !c.cut)
            for (int j = 100; j < 103; ++j)
                grid[static_cast<std::size_t>(c.row)].values[j] = c.value;
        std::string file = test::grid_file_bytes(columns, grid);
        // Cut in the middle of row c.row: after the file's header record
        // and the rows before it.
        if (c.cut) file.resize(file.size() / 40 * static_cast<std::size_t>(c.row));
        test::write_file(dir / "wide.grd", file);
        for (const bool refused : {false, true})
            for (const int split_cells : {-1, 0}) {
                SCOPED_TRACE(std::string(c.name) + " in row " + std::to_string(c.row) +
                             (refused ? ", without threads" : "") +
                             (split_cells == 0 ? ", every row split" : ""));
                const ThreadsRefused threads(refused);
                set_filter_split_cells(split_cells);
                set_filter_kernel(kernel_before);
                const InProcessRun run = run_in_process(dir, "wide.grd", "5 5");
                set_filter_kernel(FilterKernel::reference);
                const InProcessRun one_by_one = run_in_process(dir, "wide.grd", "5 5");
                EXPECT_EQ(run.status, c.status) << run.err;
                EXPECT_EQ(run.status, one_by_one.status);
                EXPECT_EQ(run.out, one_by_one.out);
                EXPECT_EQ(run.err, one_by_one.err);
                EXPECT_TRUE(run.output == one_by_one.output);
                if (c.row < 0) {
                    EXPECT_TRUE(run.output ==
                                test::grid_file_bytes(columns, test::smoothed(grid, 5, 5).rows));
                }
            }
    }
    set_filter_kernel(kernel_before);
    set_filter_split_cells(split_before);
}

}  // namespace
