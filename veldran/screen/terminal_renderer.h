// Drawing the screen model on an ANSI terminal: the cells that changed since
// the last drawing, each character through the code page 437 table, each
// attribute as colour escapes. Produces bytes only; the session writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "code_page_437.h"
#include "text_screen.h"

// Appends the SGR sequence that selects an attribute's colours (bit 7 as blink).
void append_attribute_sgr(std::uint8_t attribute, std::string& out);

// Longest cursor move that format_cursor_move writes.
constexpr std::size_t cursor_move_size = 16;

// Writes the sequence that moves the terminal's cursor to a cell (0-based)
// into out, which holds cursor_move_size bytes; returns its length. Touches
// nothing else, so a signal handler may use it.
std::size_t format_cursor_move(int column, int row, char* out);

struct TerminalSize {
    int columns;
    int rows;
    bool operator==(const TerminalSize&) const = default;
};

class TerminalRenderer {
  public:
    // Appends to out what brings the terminal from the last drawing to these
    // cells and cursor; nothing when nothing changed. The first drawing, and
    // the first after a change of size or forget(), clears the terminal and
    // draws every cell. Cells beyond a terminal smaller than 80x25 are left out.
    void draw(const std::uint8_t* cells, int cursor_column, int cursor_row, TerminalSize size,
              std::string& out);

    // The terminal's content is no longer known (it was suspended, for one).
    void forget() { drawn_ = false; }

  private:
    std::array<std::uint8_t, text_buffer_size> shown_{};  // the cells as last drawn
    bool drawn_ = false;
    TerminalSize size_{0, 0};
    int attribute_ = -1;  // the terminal's current attribute; -1 unknown
    int cursor_column_ = -1;
    int cursor_row_ = -1;
};
