// gridfilter: smooths a grid file with a void-aware windowed mean.
#include <csignal>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "console.h"
#include "filter_flow.h"
#include "grid_file.h"
#include "run_end.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output, and a write beyond the file-size
    // limit, are failed writes, reported like any other, so that the output
    // grid still gets its end marker.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    FdSource standard_input(0);
    FdSink standard_output(1);
    Console console(standard_input, standard_output, is_character_device(0), is_character_device(1),
                    std::vector<std::string>(argv + 1, argv + argc));
    GridFiles files;
    end_run(run_filter(console, files), console, files);
}
