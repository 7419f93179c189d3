// The file picker: lets the user choose one file that matches a wildcard pattern.
#pragma once

#include <cstdint>

// Returns the chosen file's index in the sorted list (its name, with the
// pattern's directory part in front, is then in result), -1 after Esc (result
// empty) or -2 when nothing could be listed (result untouched).
std::int16_t pick_file(const char* pattern, char* result);
