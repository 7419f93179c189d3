// The 80x25 text screen of VELDRAN: the layer's own model of text video
// memory, the rectangle and cursor operations of the video service, the
// direct cell writes, the equipment word and the converter's attributes.
//
// Positions are a column 0..79 and a row 0..24 from the top left; the
// operations take the column before the row and rectangles as left, right,
// top, bottom. A cell is a code page 437 character byte followed by its
// attribute byte; cell (row, column) lies at byte row * 160 + column * 2.
#pragma once

#include <cstdint>

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr int text_buffer_size = screen_rows * screen_columns * 2;  // 4,000 bytes

// The two text buffers of the model: colour (B800:0000) and monochrome (B000:0000).
extern std::uint8_t colour_text_buffer[text_buffer_size];
extern std::uint8_t mono_text_buffer[text_buffer_size];

// Indexed by the initial video mode 0..3: colour, colour, colour, monochrome.
extern std::uint8_t* const text_buffer_table[4];
// The buffer that put_text and draw_double_box write into; 0 at start.
extern std::int16_t text_buffer_index;

struct EquipmentInfo {
    std::int16_t printer_count;       // bits 14-15
    std::int16_t modem_bit;           // bit 13 in place: 0 or 0x2000
    std::int16_t game_port_bit;       // bit 12 in place: 0 or 0x1000
    std::int16_t serial_port_count;   // bits 9-11
    std::int16_t bit8_flag;           // bit 8 in place: 0 or 0x100
    std::int16_t floppy_count;        // bits 6-7, plus 1
    std::int16_t initial_video_mode;  // bits 4-5
    std::int16_t floppy_present;      // bit 0
    std::int16_t memory_kb;           // the memory size word
};

extern EquipmentInfo equipment;

// In place of the BIOS data area: the equipment word (initial video mode 2,
// 80x25 colour) and the base memory size word that read_equipment_flags reads.
extern std::uint16_t equipment_word;
extern std::uint16_t memory_size_word;

// Decodes equipment_word and memory_size_word into *info; returns the initial video mode.
std::int16_t read_equipment_flags(EquipmentInfo* info);

extern const std::int16_t tab_width;  // 5 blank cells for a TAB in put_text

// The converter's attributes (low byte is the attribute).
extern const std::int16_t attr_title;       // 0x4F white on red
extern const std::int16_t attr_frame;       // 0x71 blue on light grey
extern const std::int16_t attr_list;        // 0x70 black on light grey
extern const std::int16_t attr_highlight;   // 0x1F white on blue
extern const std::int16_t attr_help;        // 0x47 light grey on red
extern const std::int16_t attr_normal;      // 0x07 light grey on black
extern const std::int16_t attr_search;      // 0x0C light red on black
constexpr std::int16_t attr_screen = 0x03;  // cyan on black

// Video service: these act on the displayed buffer (the one the equipment
// word's initial video mode selects).
void clear_screen(std::int16_t attribute);
void clear_window(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom,
                  std::int16_t attribute);
void scroll_window_up(std::int16_t lines, std::int16_t left, std::int16_t right, std::int16_t top,
                      std::int16_t bottom, std::int16_t attribute);
void scroll_window_down(std::int16_t lines, std::int16_t left, std::int16_t right, std::int16_t top,
                        std::int16_t bottom, std::int16_t attribute);
void set_cursor(std::int16_t column, std::int16_t row);

// Direct writes into the buffer that text_buffer_index selects.
void draw_double_box(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom,
                     std::int16_t attribute);
void put_text(std::int16_t column, std::int16_t row, std::int16_t limit, std::int16_t attribute,
              const char* text);

std::int16_t make_text_attribute(std::int16_t foreground, std::int16_t background,
                                 std::int16_t mono, std::int16_t blink);

// Reading the model back (tests, the terminal mirror, console output).
std::uint8_t* displayed_buffer();
std::uint8_t cell_char(int column, int row);  // of the displayed buffer
std::uint8_t cell_attr(int column, int row);
int cursor_column();
int cursor_row();
