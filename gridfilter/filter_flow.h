// The whole flow of gridfilter, from the first prompt to the last row.
#pragma once

#include "run_outcome.h"

class Console;
struct GridFiles;

// Asks for the input grid, the output grid and the window, copies the
// header, passes over the rows once and writes the void count. Returns how
// the run ends (the stop, or the first failure in the flow's order) with
// the helper threads of the pass at rest; the files opened into files stay
// open, for the end of the run to close.
RunOutcome run_filter(Console& console, GridFiles& files);
