// How a run of gridfilter ends, as the flow hands it to the end of the run:
// the stop, a failure with its report, or a floating-point error.
#pragma once

#include <string>
#include <string_view>

#include "failures.h"

struct RunOutcome {
    enum class Kind { stop, failure, math_error };

    Kind kind = Kind::stop;
    // Kind::failure: what the report names.
    FailureNumber failure = no_failure;
    Operation operation = Operation::read;
    std::string name;
    // Kind::math_error: nn of the report M61nn (1 invalid, 4 overflow).
    int math_error = 0;

    static RunOutcome stopped() { return {}; }
    static RunOutcome failed(FailureNumber number, Operation operation, std::string_view name) {
        return {Kind::failure, number, operation, std::string(name), 0};
    }
    static RunOutcome math(int nn) {
        return {Kind::math_error, no_failure, Operation::read, {}, nn};
    }
};
