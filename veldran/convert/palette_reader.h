// The palette: 256 colours read from a palette file, indexed by sample value.
//
// A palette file is DOS text: decimal integers separated by white space, a
// Ctrl-Z ends it. Record k (from 0) is four integers, index red green blue;
// the index is read and dropped, so entry k gets record k's colour whatever
// index it carries. A component keeps its low 8 bits (256 -> 0, 300 -> 44,
// -1 -> 255). Nothing is checked: where the numbers run out or a character
// that cannot begin a number stands, every later component keeps the value it
// had, so the remaining entries repeat the last colour read. The components
// start at 0, so a file whose first record cannot be read gives black.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

using PaletteEntry = std::array<std::uint8_t, 3>;  // red, green, blue

// A grey ramp (entry i is i, i, i) until read_palette fills it.
extern std::array<PaletteEntry, 256> palette;

// Fills all 256 entries of palette from the stream, then closes it.
void read_palette(std::FILE* palette_file);
