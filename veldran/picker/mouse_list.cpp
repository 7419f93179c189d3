// The mouse list and the program's mouse service, which does nothing.
#include "mouse_list.h"

#include "file_picker.h"
#include "text_screen.h"

namespace {

std::int16_t poll_nothing(std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&) {
    return 0;
}
void place_nothing(std::int16_t, std::int16_t) {}
void do_nothing() {}

constexpr std::int16_t saved_mouse_word_in_list = 8;

}  // namespace

const MouseService silent_mouse_service{
    .poll_mouse = poll_nothing,
    .set_mouse_position = place_nothing,
    .set_mouse_column_range = place_nothing,
    .set_mouse_row_range = place_nothing,
    .spare_operation = do_nothing,
};

const MouseService* mouse_service = &silent_mouse_service;

std::int16_t saved_mouse_word = 0;

namespace {

// The pointer as the list knows it, and the line that carries the bar.
struct Pointer {
    std::int16_t row;
    std::int16_t column;
    std::int16_t previous_row;
    std::int16_t previous_selection;
};

void place_pointer(const Pointer& p) {
    mouse_service->set_mouse_position(p.row, p.column);
}

// The bar follows the pointer's row; on a frame row the list scrolls one row
// and the pointer goes back onto the list row next to the frame.
void pointer_step(ListWindow& w, Pointer& p) {
    p.previous_row = p.row;
    int line = w.first_visible + p.row - (w.top + 1);
    if (line < 0) line = 0;
    if (line > w.count - 1) line = w.count - 1;
    w.selection = static_cast<std::int16_t>(line);
    if (w.selection == p.previous_selection) return;

    show_line(w, p.previous_selection, attr_list);
    // The pointer goes back onto the list row next to the frame.
    const int scrolled = scroll_to_selection(w, attr_screen);
    if (scrolled != 0) {
        p.row = static_cast<std::int16_t>(p.row - scrolled);
        place_pointer(p);
    }
    show_line(w, w.selection, attr_highlight);
    p.previous_selection = w.selection;
}

bool on_frame_row(const ListWindow& w, std::int16_t row) {
    return row == w.top || row == w.bottom;
}

// Runs the list from its setup to a choice (true) or a cancel (false).
bool follow_pointer(ListWindow& w) {
    Pointer p{};
    p.previous_row = -1;
    p.previous_selection = w.selection;

    clear_window(w.left, w.right, static_cast<std::int16_t>(w.top + 1),
                 static_cast<std::int16_t>(w.bottom + 2), attr_list);
    draw_double_box(w.left, w.right, w.top, w.bottom, attr_frame);
    put_text(w.left, static_cast<std::int16_t>(w.bottom + 2), w.width, attr_help,
             " 'Esc'=Quit  'Enter'=Choose file");
    mouse_service->set_mouse_column_range(static_cast<std::int16_t>(w.left + 1),
                                          static_cast<std::int16_t>(w.right - 1));
    mouse_service->set_mouse_row_range(w.top, w.bottom);

    // Only the column of this first report counts.
    std::int16_t cancel_flag = 0;
    std::int16_t choose_flag = 0;
    p.column = static_cast<std::int16_t>((w.left + w.right) / 2);
    (void)mouse_service->poll_mouse(cancel_flag, choose_flag, p.row, p.column);

    for (std::int16_t i = w.first_visible; i <= w.last_visible; ++i) {
        show_line(w, i, i == w.selection ? attr_highlight : attr_list);
    }
    p.row = row_of_line(w, w.selection);
    p.previous_row = p.row;
    place_pointer(p);

    for (;;) {
        const std::int16_t key =
            mouse_service->poll_mouse(cancel_flag, choose_flag, p.row, p.column);
        if (key == key_escape) return false;
        if (key == key_enter) return true;
        if (key != 0) {
            if (key > 255) {
                const int scan = (key >> 8) & 0xFF;
                if (scan == scan::up && p.row > w.top) --p.row;
                if (scan == scan::down && p.row < w.bottom) ++p.row;
            }
            place_pointer(p);
        }
        if (p.row != p.previous_row || on_frame_row(w, p.row)) pointer_step(w, p);
        if (cancel_flag != 0) return false;
        if (choose_flag != 0) return true;
    }
}

}  // namespace

std::int16_t file_list_mouse(std::int16_t left, std::int16_t top, std::int16_t width,
                             std::int16_t height, ListLines lines, std::int16_t count,
                             char* result) {
    ListWindow w = list_geometry(left, top, width, height, lines, count);
    start_on_entry(w, last_selection);
    const std::int16_t kept_word = saved_mouse_word;
    saved_mouse_word = saved_mouse_word_in_list;
    const bool chosen = follow_pointer(w);
    const std::int16_t picked = leave_list(w, attr_screen, chosen, result);
    saved_mouse_word = kept_word;
    return picked;
}
