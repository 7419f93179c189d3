// Console output into the screen model, as the PC console writes at the
// hardware cursor: every character keeps the attribute of its cell.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "session_hooks.h"
#include "text_screen.h"

std::string* console_transcript = nullptr;

namespace {

constexpr int tab_stop = 8;

// The bottom row that a scroll brings in takes the attribute of the cell
// under the cursor, as the video service's teletype output does.
void line_feed(int column, int& row) {
    if (row < screen_rows - 1) {
        ++row;
        return;
    }
    scroll_window_up(1, 0, screen_columns - 1, 0, screen_rows - 1, cell_attr(column, row));
}

void put_character(std::uint8_t character, int& column, int& row) {
    displayed_buffer()[(row * screen_columns + column) * 2] = character;
    if (++column < screen_columns) return;
    column = 0;
    line_feed(column, row);
}

void write_into_model(const char* bytes, std::size_t count) {
    int column = cursor_column();
    int row = cursor_row();
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        switch (byte) {
            case '\n':
                column = 0;
                line_feed(column, row);
                break;
            case '\r':
                column = 0;
                break;
            case '\b':
                if (column > 0) --column;
                break;
            case '\t':
                // Blanks up to the next tab stop; past column 79 they wrap.
                do {
                    put_character(' ', column, row);
                } while (column % tab_stop != 0);
                break;
            case '\a':
                break;  // the bell shows nothing
            default:
                put_character(byte, column, row);
                break;
        }
    }
    set_cursor(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
}

}  // namespace

void console_write(const char* bytes, std::size_t count) {
    if (count == 0) return;
    write_into_model(bytes, count);
    if (console_transcript != nullptr) console_transcript->append(bytes, count);
    session_console_output(bytes, count);
}

void console_print(const char* text) {
    console_write(text, std::char_traits<char>::length(text));
}

void console_printf(const char* format, ...) {
    // Every message of the program fits the fixed buffer; a longer one is
    // formatted a second time into a string of its own size.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        console_write(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    console_write(text.data(), static_cast<std::size_t>(length));
}
