// The whole flow of gridfilter, from the first prompt to the stop.
#pragma once

// Asks for the input grid, the output grid and the window, copies the
// header, passes over the rows once and prints the void count. Never
// returns: the run ends in stop_run or in a report.
[[noreturn]] void run_filter();
