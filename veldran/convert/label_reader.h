// The label reader: takes from a PDS-style label the image size and the names
// of the image and palette files. A label is a sequence of words separated by
// white space; five keywords are understood (matched over the whole word,
// folding only A-Z), every other word is skipped:
//
//   END                              reading stops, echo "END"
//   IMAGE_LINES   <separator> <n>    read only while image_lines is 0
//   LINE_SAMPLES  <separator> <n>    read only while line_samples is 0
//   IMAGE_POINTER <separator> <name> every one overwrites image_name
//   PAL_POINTER or PALETTE_POINTER <separator> <name>
//                                    every one overwrites palette_name
//
// The separator is any one word (normally "="); a value is exactly one word,
// so a unit after it ("<PIXELS>") is read later as an ordinary word. An "end"
// met as separator or value stops the reading at once, storing nothing.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int NAME_SIZE = 100;        // image_name and palette_name, terminator included
constexpr int LABEL_WORD_SIZE = 100;  // a word keeps at most 99 characters

// The image height and width; 0 until the label gives a value other than 0.
// A number outside -32,768..32,767 is refused: it is stored as -32,768, which
// the PPM writer turns away as too wide or too tall.
extern std::int16_t image_lines;
extern std::int16_t line_samples;

// How reading ended: at END, at a stop inside a keyword's separator and value,
// or at the end of the file before END.
enum class LabelEnd { kEnd, kStop, kEndOfFile };

// Reads words from the label's current position until reading stops, sets
// image_lines and line_samples, writes the names (apostrophes left out, at
// most NAME_SIZE - 1 characters) and prints an echo line for each keyword
// read. Closes the label at END and at a stop; at kEndOfFile it stays open
// and belongs to the caller. A word longer than 99 characters keeps its first
// 99; the rest of it is dropped and never read as a word of its own.
LabelEnd read_label(std::FILE* label, char* palette_name, char* image_name);
