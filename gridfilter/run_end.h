// Every way a run of gridfilter ends: the stop line, the failure report or
// the floating-point report, then the closing of the grid files and of the
// console, in this order, and the exit.
#pragma once

#include "byte_stream.h"
#include "run_outcome.h"

class Console;
struct GridFiles;

// Writes the outcome's stop line or report, closes the grid files (a failure
// there is reported once more, with ": CLOSE(", and makes the status 1) and
// closes the console. Returns the exit status: 0, 1 or 128 + nn.
int end_run_status(const RunOutcome& outcome, Console& console, GridFiles& files,
                   ByteSink& standard_error);

// end_run_status with standard error, then the exit with its status.
[[noreturn]] void end_run(const RunOutcome& outcome, Console& console, GridFiles& files);
