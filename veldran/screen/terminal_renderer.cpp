// The terminal mirror of the screen model. One drawing is one string: the
// cursor hidden, changed cells in runs (a cursor move only where a run
// starts, a colour sequence only where the attribute changes), the cursor
// placed and shown again.
#include "terminal_renderer.h"

#include <algorithm>

namespace {

// Code page 437 as Unicode. The control range shows the PC's symbol glyphs,
// not control functions, so no byte of a cell can act on the terminal.
constexpr char16_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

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

char16_t cp437_to_unicode(std::uint8_t character) {
    return cp437[character];
}

void append_cp437_utf8(std::uint8_t character, std::string& out) {
    const char16_t code = cp437[character];
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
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
