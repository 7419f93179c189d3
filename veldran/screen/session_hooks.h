// What the console and the keyboard need from the terminal session; the
// session decides, once, whether there is a terminal to draw on.
#pragma once

#include <cstddef>
#include <cstdint>

// Called after console text went into the model: on a pipe or file the
// bytes go to standard output as they are; on a terminal the model is drawn
// now and then during long output. Before the session opens, nothing.
void session_console_output(const char* bytes, std::size_t count);

// The next key from standard input in PC codes (the session's key reader).
std::int16_t session_read_key();
