// Every way a run of gridfilter ends: the stop, the failure report and the
// floating-point report, all through end_run, the one place that closes the
// grid files and the console and exits.
#pragma once

#include <string_view>

#include "failures.h"

// "Stop - Program terminated." and status 0.
[[noreturn]] void stop_run();

// The failure report on standard error, then status 1.
[[noreturn]] void report_failure(int number, Operation operation, std::string_view name);

// The floating-point report on standard error, then status 128 + nn.
[[noreturn]] void report_math_error(int nn);

// Closes the grid files (a failure there is reported once, with ": CLOSE(",
// and makes the status 1), closes the console and exits with status.
[[noreturn]] void end_run(int status);

// Called before the grid files are closed by end_run; lets a pipeline of
// threads come to rest so that the files hold exactly what the flow wrote.
using RunEndHook = void (*)();
void set_run_end_hook(RunEndHook hook);
