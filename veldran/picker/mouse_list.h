// The mouse list: the picker's list window driven through a mouse service,
// with no search mode and no page keys. The bar follows the pointer over the
// list rows; the frame rows stand for the line above the first visible one
// and the line below the last, and scroll the list by one row.
//
// In this program the service does nothing and nothing sets has_mouse, so the
// list never runs; a service that works has to keep to the contract below.
#pragma once

#include <cstdint>

#include "list_window.h"

// The service's operations. All values are text-screen cells counted from 0.
struct MouseService {
    // Stores both flags (0 clear, non-zero set) and the pointer's row and
    // column, within the ranges last set, on every call; returns the key typed
    // since the last poll: 0 for none, a character code 1..255, or for an
    // extended key a value above 255 whose high byte is its scan code.
    std::int16_t (*poll_mouse)(std::int16_t& cancel_flag, std::int16_t& choose_flag,
                               std::int16_t& pointer_row, std::int16_t& pointer_column);
    void (*set_mouse_position)(std::int16_t row, std::int16_t column);
    void (*set_mouse_column_range)(std::int16_t first_column, std::int16_t last_column);
    void (*set_mouse_row_range)(std::int16_t first_row, std::int16_t last_row);
    // A fifth operation without parameters or result; nothing calls it.
    void (*spare_operation)();
};

// The program's own service: every operation returns at once and does nothing.
extern const MouseService silent_mouse_service;
// The service that file_list_mouse uses; the silent one unless replaced.
extern const MouseService* mouse_service;

// A word of the mouse interface, 0 at program start. file_list_mouse sets it
// to 8 while it runs and gives it back its former value on every way out.
extern std::int16_t saved_mouse_word;

// Arguments and results as for file_list_keys; it starts on last_selection.
// Up and Down keys move the pointer by one row but never off the rows from
// top to bottom, so that the rows on the screen keep in step with the lines.
std::int16_t file_list_mouse(std::int16_t left, std::int16_t top, std::int16_t width,
                             std::int16_t height, ListLines lines, std::int16_t count,
                             char* result);
