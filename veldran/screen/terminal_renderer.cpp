// The terminal mirror of the screen model. One drawing is one string: the
// cursor hidden, changed cells in runs (a cursor move only where a run
// starts, a colour sequence only where the attribute changes), the cursor
// placed and shown again.
#include "terminal_renderer.h"

#include <algorithm>

namespace {

// PC colours put blue in bit 0 and red in bit 2; ANSI colours put red in
// bit 0 and blue in bit 2. Brown (6) is ANSI yellow, light grey (7) white.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t blink_bit = 0x80;
constexpr std::uint8_t bright_bit = 0x08;

// Decimal digits of a value 0..99999 into out; their count.
std::size_t format_number(int value, char* out) {
    char digits[5];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < sizeof digits);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

void append_number(int value, std::string& out) {
    char digits[5];
    out.append(digits, format_number(value, digits));
}

void append_move(int column, int row, std::string& out) {
    char move[cursor_move_size];
    out.append(move, format_cursor_move(column, row, move));
}

// Glyphs of the control range are symbols whose width some terminals judge
// differently; the next cell after one is placed explicitly.
bool may_be_wide(std::uint8_t character) {
    return character < 0x20 || character == 0x7F;
}

}  // namespace

std::size_t format_cursor_move(int column, int row, char* out) {
    std::size_t length = 0;
    out[length++] = '\x1b';
    out[length++] = '[';
    length += format_number(row + 1, out + length);
    out[length++] = ';';
    length += format_number(column + 1, out + length);
    out[length++] = 'H';
    return length;
}

void append_attribute_sgr(std::uint8_t attribute, std::string& out) {
    const int foreground = ansi_colour[attribute & 7];
    const int background = ansi_colour[(attribute >> 4) & 7];
    out += "\x1b[0;";
    append_number(((attribute & bright_bit) != 0 ? 90 : 30) + foreground, out);
    out += ';';
    append_number(40 + background, out);
    if ((attribute & blink_bit) != 0) out += ";5";
    out += 'm';
}

void TerminalRenderer::draw(const std::uint8_t* cells, int cursor_column, int cursor_row,
                            TerminalSize size, std::string& out) {
    const bool fresh = !drawn_ || size != size_;
    const std::size_t start = out.size();
    if (fresh) {
        out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
        attribute_ = -1;
        cursor_column_ = -1;
        size_ = size;
    }
    const int rows = std::min(screen_rows, size.rows);
    const int columns = std::min(screen_columns, size.columns);
    bool hidden = fresh;
    // Where the terminal's cursor stands after the last character sent; -1 unknown.
    int at_column = -1;
    int at_row = -1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int offset = (row * screen_columns + column) * 2;
            const std::uint8_t character = cells[offset];
            const std::uint8_t attribute = cells[offset + 1];
            if (!fresh && shown_[offset] == character && shown_[offset + 1] == attribute) continue;
            if (!hidden) {
                out += "\x1b[?25l";
                hidden = true;
            }
            if (at_row != row || at_column != column) append_move(column, row, out);
            if (attribute_ != attribute) {
                append_attribute_sgr(attribute, out);
                attribute_ = attribute;
            }
            append_cp437_utf8(character, out);
            at_row = row;
            at_column = may_be_wide(character) ? -1 : column + 1;
        }
    }
    std::copy_n(cells, text_buffer_size, shown_.begin());
    drawn_ = true;

    const int column = std::clamp(cursor_column, 0, std::max(columns - 1, 0));
    const int row = std::clamp(cursor_row, 0, std::max(rows - 1, 0));
    if (out.size() == start && column == cursor_column_ && row == cursor_row_) return;
    append_move(column, row, out);
    out += "\x1b[?25h";
    cursor_column_ = column;
    cursor_row_ = row;
}
