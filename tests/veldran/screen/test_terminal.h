// A small ANSI terminal for the tests: it plays what the renderer sends
// and keeps the cells it shows.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// Just enough of a terminal for what the renderer may send: UTF-8 text,
// cursor position (CUP), erase display (ED 2), colours (SGR 0, 5, 30-37,
// 40-47, 90-97) and cursor visibility. Anything else is recorded as a fault,
// as is a character written past the right margin or the last row: the
// mirror must never make the terminal wrap or scroll.
struct TestTerminal {
    struct Cell {
        char32_t character = U'?';  // never drawn
        int foreground = 39, background = 49;
        bool blink = false;
    };
    int columns, rows;
    std::vector<Cell> cells;
    int x = 0, y = 0;
    bool cursor_visible = true;
    Cell pen;
    std::vector<std::string> faults;

    TestTerminal(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}

    Cell& at(int column, int row) {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }

    void play(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                i = sequence(bytes, i);
                continue;
            }
            if (byte == 0x18) {  // CAN: cancels a sequence, shows nothing
                ++i;
                continue;
            }
            if (byte < 0x20 || byte == 0x7F) {
                faults.push_back("control byte " + std::to_string(byte));
                ++i;
                continue;
            }
            i = character(bytes, i);
        }
    }

    std::size_t sequence(const std::string& bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            faults.push_back("ESC not followed by [");
            return i + 1;
        }
        std::size_t j = i + 2;
        bool private_mode = j < bytes.size() && bytes[j] == '?';
        if (private_mode) ++j;
        std::vector<int> numbers{0};
        for (; j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
            if (bytes[j] == ';')
                numbers.push_back(0);
            else
                numbers.back() = numbers.back() * 10 + (bytes[j] - '0');
        }
        if (j >= bytes.size()) {
            faults.push_back("sequence cut off");
            return j;
        }
        const char final = bytes[j];
        if (private_mode && numbers == std::vector<int>{25} && (final == 'l' || final == 'h')) {
            cursor_visible = final == 'h';
        } else if (!private_mode && final == 'H') {
            y = std::max(numbers[0], 1) - 1;
            x = (numbers.size() > 1 ? std::max(numbers[1], 1) : 1) - 1;
            if (x >= columns || y >= rows) faults.push_back("cursor moved off the terminal");
        } else if (!private_mode && final == 'J' && numbers[0] == 2) {
            for (Cell& cell : cells) cell = Cell{U' ', pen.foreground, pen.background, pen.blink};
        } else if (!private_mode && final == 'm') {
            for (const int n : numbers) {
                if (n == 0)
                    pen = Cell{};
                else if (n == 5)
                    pen.blink = true;
                else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
                    pen.foreground = n;
                else if (n >= 40 && n <= 47)
                    pen.background = n;
                else
                    faults.push_back("SGR " + std::to_string(n));
            }
        } else {
            faults.push_back(std::string("sequence ") + final);
        }
        return j + 1;
    }

    std::size_t character(const std::string& bytes, std::size_t i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > bytes.size()) {
            faults.push_back("bad UTF-8");
            return i + 1;
        }
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
        if (x >= columns || y >= rows) {
            faults.push_back("written past the edge");
        } else {
            Cell& cell = at(x, y);
            cell = pen;
            cell.character = code;
            ++x;
        }
        return i + length;
    }
};
