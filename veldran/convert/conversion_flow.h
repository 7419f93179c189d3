// The whole run of VELDRAN, from the banner to the final clear: the picker
// chooses a label, the label gives the image's size and the names of the
// image and palette files, and the image is written as <label base>.ppm in
// the current folder.
#pragma once

#include <cstdint>

#include "label_reader.h"

// The chosen label's name as the folder holds it (Linux names may be long);
// cut at its first '.' once the label is open, it is the output's base name.
constexpr int LABEL_NAME_SIZE = 4096;

extern char label_name[LABEL_NAME_SIZE];
extern char palette_name[NAME_SIZE];
extern char image_name[NAME_SIZE];
// What pick_file returned: the chosen index, -1 after Esc, -2 when nothing was listed.
extern std::int16_t pick_result;

// Runs the conversion once on the screen and keys of the terminal session.
// Returns when the program is to end, with exit status 0 on every path: after
// the final clear, or at once after a failure, leaving the screen as it is.
void run_conversion();
