// VELDRAN: converts an 8-bit palette image described by a PDS-style label
// into a binary PPM picture. Takes nothing from its command line.
#include "conversion_flow.h"
#include "terminal_session.h"

int main() {
    open_terminal_session();
    run_conversion();
    end_program(0);
}
