// The file picker: lets the user choose one file that matches a wildcard
// pattern, in a framed list on the right half of the screen, and remembers
// the pattern and the choice for a later call with the same pattern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list_window.h"

constexpr int PATTERN_SIZE = 100;      // last_pattern; patterns up to 98 characters
constexpr int PICK_RESULT_SIZE = 100;  // the result buffer the conversion flow passes

// The picker's memory for the whole run.
extern char last_pattern[PATTERN_SIZE];  // pattern of the most recent call
extern std::int16_t last_selection;      // where the list opens; 0 after Esc or nothing listed
extern std::int16_t has_mouse;           // chooses the mouse list when non-zero; never set here

// Returns the chosen file's index in the sorted list, with the file's real
// name in result: the pattern's directory part (up to its last '/' or '\',
// each '\' written as '/' so that the name opens on Linux) followed by the
// name as the folder holds it. Returns -1 after Esc (result empty) and -2
// when nothing could be listed (no file of more than 0 bytes, 300 or more,
// or a pattern over 98 characters); result is then untouched and nothing has
// been drawn. result_size is the room in result; a chosen name that does
// not fit it is not returned: result is emptied and the result is -1.
std::int16_t pick_file(const char* pattern, char* result,
                       std::size_t result_size = PICK_RESULT_SIZE);

// The list of the picker: file_list_keys, or file_list_mouse while has_mouse
// is set, with the same arguments and result.
std::int16_t run_file_list(std::int16_t left, std::int16_t top, std::int16_t width,
                           std::int16_t height, ListLines lines, std::int16_t count, char* result);
