#include "run_end.h"

#include <cstdlib>
#include <string_view>

#include "console.h"
#include "grid_file.h"

namespace {

// The reports are written without a check: nothing is left to tell.
void write_unchecked(ByteSink& sink, std::string_view bytes) {
    (void)sink.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void report_failure(ByteSink& standard_error, FailureNumber number, Operation operation,
                    std::string_view name) {
    write_unchecked(standard_error, failure_report_text(number, operation, name));
}

void report_math_error(ByteSink& standard_error, int nn) {
    write_unchecked(standard_error, math_report_text(nn));
}

}  // namespace

int end_run_status(const RunOutcome& outcome, Console& console, GridFiles& files,
                   ByteSink& standard_error) {
    int status = 0;
    switch (outcome.kind) {
        case RunOutcome::Kind::stop:
            console.write_stop_line();
            break;
        case RunOutcome::Kind::failure:
            report_failure(standard_error, outcome.failure, outcome.operation, outcome.name);
            status = 1;
            break;
        case RunOutcome::Kind::math_error:
            report_math_error(standard_error, outcome.math_error);
            status = 128 + outcome.math_error;
            break;
    }
    const CloseFailure failure = close_grid_files(files);
    if (failure.failure != no_failure) {
        // The close reports its own failure even after another report; a
        // file whose write failed before is not reported a second time.
        report_failure(standard_error, failure.failure, Operation::close, failure.name);
        status = 1;
    }
    console.close();
    return status;
}

void end_run(const RunOutcome& outcome, Console& console, GridFiles& files) {
    FdSink standard_error(2);
    std::_Exit(end_run_status(outcome, console, files, standard_error));
}
