#include "run_end.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console.h"
#include "grid_file.h"

namespace {

RunEndHook run_end_hook = nullptr;

void write_standard(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put <= 0) return;  // the reports and the stop line are written without a check
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

void set_run_end_hook(RunEndHook hook) {
    run_end_hook = hook;
}

void stop_run() {
    end_console_line();
    write_standard(1, "Stop - Program terminated.\r\n");
    end_run(0);
}

void report_failure(int number, Operation operation, std::string_view name) {
    write_standard(2, failure_report_text(number, operation, name));
    end_run(1);
}

void report_math_error(int nn) {
    write_standard(2, math_report_text(nn));
    end_run(128 + nn);
}

void end_run(int status) {
    if (run_end_hook != nullptr) {
        const RunEndHook hook = run_end_hook;
        run_end_hook = nullptr;
        hook();
    }
    const CloseFailure failure = close_grid_files();
    if (failure.failure != 0) {
        // The close reports its own failure even after another report; a
        // file whose write failed before is not reported a second time.
        write_standard(2, failure_report_text(failure.failure, Operation::close, failure.name));
        status = 1;
    }
    the_console().close();
    std::_Exit(status);
}
