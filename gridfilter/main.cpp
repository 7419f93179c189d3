// gridfilter: smooths a grid file with a void-aware windowed mean.
#include <csignal>

#include "console.h"
#include "filter_flow.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write, reported like any
    // other, so that the output grid still gets its end marker.
    std::signal(SIGPIPE, SIG_IGN);
    start_console(argc, argv);
    run_filter();
}
