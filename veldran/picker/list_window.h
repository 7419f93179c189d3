// The framed list windows over the display lines: the keyboard list of the
// file picker, the same list with colours given by the caller, and the steps
// that they and the mouse list share.
//
// A window draws a double-framed box of display lines with a highlight bar,
// lets the user move the bar or type the first characters of a name, and
// returns the index of the chosen line (the line copied into result) or -1
// for Esc (result emptied). Before it returns it erases its whole area, the
// caller's title row above the box included. Callers keep to these limits:
// at least one line, and rows top-1 to bottom+3 and columns left-1 to right
// on the 80x25 screen.
#pragma once

#include <cstdint>

#include "dir_table.h"
#include "keyboard.h"

using ListLines = const char (*)[LIST_LINE_WIDTH];

constexpr int SEARCH_PREFIX_SIZE = 100;  // typed characters and the terminator

// Geometry and state of one window during one call. Line i stands in row
// top + 1 + (i - first_visible); last_visible is always first_visible +
// visible_rows - 1, with first_visible >= 0 and last_visible <= count - 1.
struct ListWindow {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
    std::int16_t width;
    std::int16_t height;  // after shrinking for a short list
    ListLines lines;
    std::int16_t count;
    std::int16_t selection;
    std::int16_t first_visible;
    std::int16_t last_visible;
    std::int16_t visible_rows;
    char search_prefix[SEARCH_PREFIX_SIZE];
    std::int16_t prefix_length;
};

// Where the keyboard lists read their keys: read_key. Tests put a reader
// here that looks at the screen before it hands out each key.
extern std::int16_t (*list_read_key)();

// The box of the given size, shrunk to count + 2 rows when the list is
// shorter than its interior; selection 0, nothing typed.
ListWindow list_geometry(std::int16_t left, std::int16_t top, std::int16_t width,
                         std::int16_t height, ListLines lines, std::int16_t count);
// Sets the selection to `entry`, held to the list (a start beyond the last
// line starts on the last line), and centres it.
void start_on_entry(ListWindow& window, std::int16_t entry);
// Puts the selection near the middle of the rows, as far as the list allows.
void centre_on_selection(ListWindow& window);
// Brings a selection one line beyond the visible ones into view with a
// one-row scroll of the interior, the freed row filled in fill_attr. Returns
// 1 after a scroll up (the selection was below the rows), -1 after a scroll
// down, 0 when the selection was in view.
int scroll_to_selection(ListWindow& window, std::int16_t fill_attr);
// Clears the interior to list_attr and writes the visible lines in it.
void redraw_rows(const ListWindow& window, std::int16_t list_attr);
// Writes line `index` in its row: the highlight or the un-highlight.
void show_line(const ListWindow& window, std::int16_t index, std::int16_t attribute);
// The row of line `index` while it is visible.
std::int16_t row_of_line(const ListWindow& window, std::int16_t index);
// Moves the selection from where it is to the first line whose start equals
// the typed prefix (letters without regard to case) or else to the last line
// below it; the scan starts at the selection and the lines are in name order.
void find_prefix(ListWindow& window);
// Erases the area in erase_attr, then fills result and returns the selection
// when chosen, or empties result and returns -1.
std::int16_t leave_list(const ListWindow& window, std::int16_t erase_attr, bool chosen,
                        char* result);

// Compares the first n bytes of two texts, letters A to Z as a to z and other
// bytes by unsigned value, stopping at the end of either: <0, 0 or >0.
int compare_folded(const char* a, const char* b, int n);

// The keyboard list of the file picker. It starts on last_selection.
std::int16_t file_list_keys(std::int16_t left, std::int16_t top, std::int16_t width,
                            std::int16_t height, ListLines lines, std::int16_t count, char* result);

// The keyboard list with caller-given colours (the low byte of each is the
// attribute): list_attr for the box, the rows and the search line, bar_attr
// for the highlight, frame_attr for the frame, text_attr for the help text
// and the typed prefix, erase_attr for the erase at the end. It differs from
// file_list_keys also in this: it opens on line 0 and keeps no start entry,
// clears nothing around the box, shows its own help text, starts a search on
// letters only, and its prefix scan stops at the first line above the prefix.
std::int16_t file_list_custom(std::int16_t left, std::int16_t top, std::int16_t width,
                              std::int16_t height, ListLines lines, std::int16_t count,
                              char* result, std::int16_t list_attr, std::int16_t bar_attr,
                              std::int16_t frame_attr, std::int16_t text_attr,
                              std::int16_t erase_attr);
