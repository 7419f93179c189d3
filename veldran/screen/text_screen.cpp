// The layer's own text video memory and the operations that the PC left to
// its video service: an 80x25 grid of (character, attribute) byte pairs in
// two buffers, a cursor, and the equipment word that picks the buffer shown.
//
// Nothing here knows about terminals; the terminal session mirrors
// displayed_buffer() and the cursor onto one.
#include "text_screen.h"

#include <algorithm>

std::uint8_t colour_text_buffer[text_buffer_size];
std::uint8_t mono_text_buffer[text_buffer_size];

std::uint8_t* const text_buffer_table[4] = {colour_text_buffer, colour_text_buffer,
                                            colour_text_buffer, mono_text_buffer};
std::int16_t text_buffer_index = 0;

EquipmentInfo equipment;

// Initial video mode 2 (bits 4-5): 80x25 colour. 640 KB of base memory.
std::uint16_t equipment_word = 0x0020;
std::uint16_t memory_size_word = 640;

const std::int16_t tab_width = 5;

const std::int16_t attr_title = 0x4F;
const std::int16_t attr_frame = 0x71;
const std::int16_t attr_list = 0x70;
const std::int16_t attr_highlight = 0x1F;
const std::int16_t attr_help = 0x47;
const std::int16_t attr_normal = 0x07;
const std::int16_t attr_search = 0x0C;

namespace {

constexpr std::uint8_t blank = 0x20;
constexpr int cell_count = screen_rows * screen_columns;

int cursor_x = 0;
int cursor_y = 0;

// The video service takes every coordinate as the low byte of a register.
int low_byte(std::int16_t value) {
    return static_cast<std::uint8_t>(value);
}

// The buffer of the direct writes, looked up at the moment of each write.
// Only 0..3 are ever stored; the mask keeps a stray value inside the table.
std::uint8_t* direct_buffer() {
    return text_buffer_table[text_buffer_index & 3];
}

// Direct writes do not check their coordinates. A cell outside the 2,000 of
// the screen is dropped, so no write can reach memory beyond the buffer.
void put_cell(std::uint8_t* buffer, long index, std::uint8_t character, std::uint8_t attribute) {
    if (index < 0 || index >= cell_count) return;
    buffer[index * 2] = character;
    buffer[index * 2 + 1] = attribute;
}

void put_cell_at(std::uint8_t* buffer, int column, int row, std::uint8_t character,
                 std::uint8_t attribute) {
    put_cell(buffer, static_cast<long>(row) * screen_columns + column, character, attribute);
}

// A rectangle in register form, clamped to the screen; empty when the corners
// are the wrong way round.
struct Window {
    int left, right, top, bottom;
    bool empty() const { return left > right || top > bottom; }
    int height() const { return bottom - top + 1; }
};

Window window_from(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom) {
    return Window{low_byte(left), std::min(low_byte(right), screen_columns - 1), low_byte(top),
                  std::min(low_byte(bottom), screen_rows - 1)};
}

void copy_row_part(std::uint8_t* buffer, const Window& w, int from_row, int to_row) {
    std::copy_n(buffer + (from_row * screen_columns + w.left) * 2, (w.right - w.left + 1) * 2,
                buffer + (to_row * screen_columns + w.left) * 2);
}

void blank_row_part(std::uint8_t* buffer, const Window& w, int row, std::uint8_t attribute) {
    for (int column = w.left; column <= w.right; ++column)
        put_cell_at(buffer, column, row, blank, attribute);
}

// Function 06h/07h of the video service: a count of 0, or one that covers the
// whole height, blanks the window.
void scroll_window(bool upwards, std::int16_t lines, const Window& w, std::int16_t attribute) {
    if (w.empty()) return;
    std::uint8_t* buffer = displayed_buffer();
    const auto fill = static_cast<std::uint8_t>(attribute);
    int count = low_byte(lines);
    if (count == 0 || count > w.height()) count = w.height();
    const int kept = w.height() - count;
    for (int i = 0; i < kept; ++i) {
        if (upwards)
            copy_row_part(buffer, w, w.top + count + i, w.top + i);
        else
            copy_row_part(buffer, w, w.bottom - count - i, w.bottom - i);
    }
    for (int i = 0; i < count; ++i)
        blank_row_part(buffer, w, upwards ? w.bottom - i : w.top + i, fill);
}

}  // namespace

std::uint8_t* displayed_buffer() {
    return text_buffer_table[(equipment_word >> 4) & 3];
}

std::uint8_t cell_char(int column, int row) {
    return displayed_buffer()[(row * screen_columns + column) * 2];
}

std::uint8_t cell_attr(int column, int row) {
    return displayed_buffer()[(row * screen_columns + column) * 2 + 1];
}

int cursor_column() {
    return cursor_x;
}
int cursor_row() {
    return cursor_y;
}

void clear_screen(std::int16_t attribute) {
    clear_window(0, 79, 0, 24, attribute);
}

void clear_window(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom,
                  std::int16_t attribute) {
    scroll_window(true, 0, window_from(left, right, top, bottom), attribute);
}

void scroll_window_up(std::int16_t lines, std::int16_t left, std::int16_t right, std::int16_t top,
                      std::int16_t bottom, std::int16_t attribute) {
    scroll_window(true, lines, window_from(left, right, top, bottom), attribute);
}

void scroll_window_down(std::int16_t lines, std::int16_t left, std::int16_t right, std::int16_t top,
                        std::int16_t bottom, std::int16_t attribute) {
    scroll_window(false, lines, window_from(left, right, top, bottom), attribute);
}

// The hardware cursor lives on the screen: a position beyond it is held at
// the last column or row, so console output always has a cell to write.
void set_cursor(std::int16_t column, std::int16_t row) {
    cursor_x = std::min(low_byte(column), screen_columns - 1);
    cursor_y = std::min(low_byte(row), screen_rows - 1);
}

void draw_double_box(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom,
                     std::int16_t attribute) {
    std::uint8_t* buffer = direct_buffer();
    const auto attr = static_cast<std::uint8_t>(attribute);
    for (int column = left + 1; column <= right - 1; ++column)
        put_cell_at(buffer, column, top, 0xCD, attr);
    for (int column = left + 1; column <= right - 1; ++column)
        put_cell_at(buffer, column, bottom, 0xCD, attr);
    for (int row = top + 1; row <= bottom - 1; ++row) put_cell_at(buffer, left, row, 0xBA, attr);
    for (int row = top + 1; row <= bottom - 1; ++row) put_cell_at(buffer, right, row, 0xBA, attr);
    // The corners come last and in this order, so a box one row high or one
    // column wide ends with the right-hand corners on top.
    put_cell_at(buffer, left, top, 0xC9, attr);
    put_cell_at(buffer, left, bottom, 0xC8, attr);
    put_cell_at(buffer, right, bottom, 0xBC, attr);
    put_cell_at(buffer, right, top, 0xBB, attr);
}

void put_text(std::int16_t column, std::int16_t row, std::int16_t limit, std::int16_t attribute,
              const char* text) {
    if (limit < 0) return;
    std::uint8_t* buffer = direct_buffer();
    const auto attr = static_cast<std::uint8_t>(attribute);
    // Cells run on from the end of a row into the next one: no clipping.
    long cell = static_cast<long>(row) * screen_columns + column;
    int remaining = limit;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<std::uint8_t>(*p);
        if (limit > 0) {
            if (remaining <= 0) break;
            remaining -= byte == '\t' ? tab_width : 1;
        }
        if (byte == '\t') {
            // A TAB's blanks are written in full even when the limit runs out inside them.
            for (int i = 0; i < tab_width; ++i) put_cell(buffer, cell++, blank, attr);
            continue;
        }
        if (byte < 0x20) continue;  // other control bytes take no cell
        put_cell(buffer, cell++, byte, attr);
    }
}

std::int16_t make_text_attribute(std::int16_t foreground, std::int16_t background,
                                 std::int16_t mono, std::int16_t blink) {
    int value = background * 16 + foreground;
    // A monochrome attribute keeps only the intensity bit: normal or bright.
    if (mono == 1) value &= 0x08;
    if (blink == 1) value += 0x80;
    return static_cast<std::int16_t>(value);
}

std::int16_t read_equipment_flags(EquipmentInfo* info) {
    const unsigned word = equipment_word;
    info->printer_count = static_cast<std::int16_t>((word >> 14) & 3);
    info->modem_bit = static_cast<std::int16_t>(word & 0x2000);
    info->game_port_bit = static_cast<std::int16_t>(word & 0x1000);
    info->serial_port_count = static_cast<std::int16_t>((word >> 9) & 7);
    info->bit8_flag = static_cast<std::int16_t>(word & 0x100);
    info->floppy_count = static_cast<std::int16_t>(((word >> 6) & 3) + 1);
    info->initial_video_mode = static_cast<std::int16_t>((word >> 4) & 3);
    info->floppy_present = static_cast<std::int16_t>(word & 1);
    info->memory_kb = static_cast<std::int16_t>(memory_size_word);
    return info->initial_video_mode;
}
