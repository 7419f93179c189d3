// Opening the conversion's input files (label, palette, image) and
// remembering which files they are, so that the PPM writer can refuse to
// empty one of them.
#pragma once

#include <sys/types.h>

#include <cstdio>

// Opens a file for reading (text mode is emulated by the readers, so every
// input opens the same way). Returns nullptr when it will not open or is a
// directory, which on Linux would open. Each file opened is remembered.
std::FILE* open_input_file(const char* name);

// Whether the file with this device and inode was opened by open_input_file.
bool is_input_file(dev_t device, ino_t inode);

// Forgets every remembered input (for tests that run several conversions).
void forget_input_files();
