// A known screen for every test: both buffers filled with '.' on light grey
// (0x07), so a cell that a test did not expect to be written shows it; the
// colour buffer selected and displayed; the cursor at the top left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_screen.h"

class ScreenTest : public ::testing::Test {
  protected:
    static constexpr std::uint8_t untouched_char = '.';
    static constexpr std::uint8_t untouched_attr = 0x07;

    void SetUp() override {
        for (int i = 0; i < text_buffer_size; i += 2) {
            colour_text_buffer[i] = mono_text_buffer[i] = untouched_char;
            colour_text_buffer[i + 1] = mono_text_buffer[i + 1] = untouched_attr;
        }
        text_buffer_index = 0;
        equipment_word = 0x0020;
        memory_size_word = 640;
        set_cursor(0, 0);
    }

    // The characters of one row from a column on, as text.
    static std::string row_text(int row, int column = 0, int count = screen_columns) {
        std::string text;
        for (int c = column; c < column + count && c < screen_columns; ++c)
            text += static_cast<char>(cell_char(c, row));
        return text;
    }
};
