// Times filter_row alone: a ring of random rows (about 2 % void) of a
// 10,000-column grid, filtered as a 10,000-row pass would filter them, for
// every window and kernel and for one thread and the default count.
//   row_filter_bench [--fresh] [--pairs] [columns [rows [thread counts...]]]
// A thread count of 0 lets filter_row choose by the kernel and the window.
// With --pairs, the rows go two at a time through filter_row_pair, as a
// pass takes wide rows of a 5x5 window (the time is still per row).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "row_filter.h"
#include "row_filter_dispatch.h"

namespace {

// With --fresh, each row brings a new input row into the ring and copies the
// output row away, as a pass does; the rows then have to move between the
// caches of the threads.
bool fresh_rows = false;
bool pairs = false;

double seconds_for(int height, int width, std::int32_t columns, int rows,
                   std::vector<std::vector<float>>& ring, std::vector<float>& out) {
    static std::vector<float> source(ring[0]);
    static std::vector<float> sink(ring[0].size());
    static std::vector<float> second(ring[0].size());
    const auto start = std::chrono::steady_clock::now();
    std::int64_t voids = 0;
    const int step = pairs ? 2 : 1;
    for (int r = 0; r + step <= rows; r += step) {
        const float* window[6];
        for (int k = 0; k < height + step - 1; ++k)
            window[k] = ring[static_cast<std::size_t>((r + k) % ring.size())].data();
        for (int q = 0; q < step && fresh_rows; ++q) {
            auto& newest = ring[static_cast<std::size_t>((r + q + height - 1) % ring.size())];
            std::copy(source.begin(), source.end(), newest.begin());
        }
        RowsResult result{RowOutcome::done, 1, 0};
        if (pairs)
            result = filter_row_pair(window, height, width, columns, out.data(), second.data());
        else {
            const RowResult r1 = filter_row(window, height, width, columns, out.data());
            result = {r1.outcome, 1, r1.void_cells};
        }
        if (result.outcome != RowOutcome::done) {
            std::fprintf(stderr, "unexpected event\n");
            std::exit(1);
        }
        voids += result.void_cells;
        if (fresh_rows) std::copy(out.begin(), out.end(), sink.begin());
        if (fresh_rows && pairs) std::copy(second.begin(), second.end(), sink.begin());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (voids < 0) std::puts("");
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    for (; argc > 1 && std::string(argv[1]).starts_with("--"); --argc, ++argv) {
        if (std::string(argv[1]) == "--fresh") fresh_rows = true;
        if (std::string(argv[1]) == "--pairs") pairs = true;
    }
    const std::int32_t columns = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> height_above_sea(-50.0f, 3000.0f);
    std::vector<std::vector<float>> ring(6, std::vector<float>(static_cast<std::size_t>(columns)));
    for (auto& row : ring)
        for (auto& v : row) v = random() % 50 == 0 ? 1.0e36f : height_above_sea(random);
    std::vector<float> out(static_cast<std::size_t>(columns));

    std::vector<int> thread_counts = {1, filter_threads()};
    if (argc > 3) {
        thread_counts.clear();
        for (int i = 3; i < argc; ++i) thread_counts.push_back(std::atoi(argv[i]));
    }
    std::printf("%d rows of %d columns; seconds per pass (microseconds per row)\n", rows, columns);
    std::printf("%-10s %-8s %8s", "kernel", "threads", "");
    for (int size : {1, 3, 5}) std::printf("   %dx%d             ", size, size);
    std::printf("\n");
    const struct {
        const char* name;
        FilterKernel kernel;
    } kernels[] = {{"reference", FilterKernel::reference},
                   {"sse2", FilterKernel::sse2},
                   {"avx2", FilterKernel::avx2}};
    for (const auto& k : kernels) {
        if (!filter_kernel_supported(k.kernel)) continue;
        set_filter_kernel(k.kernel);
        for (int threads : thread_counts) {
            if (k.kernel == FilterKernel::reference && threads > 1) continue;
            set_filter_threads(threads);
            std::printf("%-10s %-8d %8s", k.name, threads, "");
            for (int size : {1, 3, 5}) {
                const int passes = k.kernel == FilterKernel::reference ? rows / 10 : rows;
                const double s =
                    seconds_for(size, size, columns, passes, ring, out) * rows / passes;
                std::printf("   %6.3f (%7.2f)", s, s * 1e6 / rows);
            }
            std::printf("\n");
        }
    }
    return 0;
}
