// Internal to the row filter, and for its tests: which kernel filter_row
// runs. All give the same bits; they differ only in speed.
#pragma once

enum class FilterKernel {
    reference,  // one cell at a time, as plainly as the algorithm reads
    sse2,       // four cells at a time; every x86-64 processor
    avx2,       // eight cells at a time, when the processor has AVX2
};

bool filter_kernel_supported(FilterKernel kernel);

// The kernel in use; at start the widest that the processor supports.
FilterKernel filter_kernel();
void set_filter_kernel(FilterKernel kernel);  // an unsupported one is ignored

// Rows of fewer cells than this are never split between threads.
int filter_split_cells();
void set_filter_split_cells(int cells);
