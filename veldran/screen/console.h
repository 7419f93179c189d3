// Console output of VELDRAN: what the flow, the readers and the listings
// print to standard output. It is written into the screen model at the
// cursor as the PC console does (a character keeps the cell's attribute;
// "\n" next line, "\r" line start, backspace, tab to the next multiple of 8,
// wrapping past column 79, scrolling past row 24), and, once the terminal
// session is open and standard output is not a terminal, also as plain bytes
// on standard output. On a terminal the session draws the model instead.
#pragma once

#include <cstddef>
#include <string>

void console_write(const char* bytes, std::size_t count);
void console_print(const char* text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When set, every byte written through the console is also appended here (tests).
extern std::string* console_transcript;
