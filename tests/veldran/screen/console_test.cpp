// Console output as the PC console writes it into the screen: at the cursor,
// each character keeping its cell's attribute, with line ends, tabs,
// backspace, wrapping past column 79 and scrolling past row 24.
#include "console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"
#include "text_screen.h"

namespace {

// Before the session opens, console output goes into the model only; these
// tests never open it, so nothing reaches standard output.
class ConsoleTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Row r holds the letter 'a' + r, so a scroll shows where each row went.
        for (int row = 0; row < screen_rows; ++row)
            put_text(0, static_cast<std::int16_t>(row), 80, 0x03,
                     std::string(80, static_cast<char>('a' + row)).c_str());
    }
};

struct ConsoleCase {
    const char* name;
    int column, row;  // the cursor before
    std::string text;
    std::vector<std::pair<int, std::string>> rows;  // row, its text from column 0
    int cursor_column, cursor_row;
};

TEST_F(ConsoleTest, TextsLeaveTheseCellsAndCursor) {
    // clang-format off
    const std::vector<ConsoleCase> cases = {
        {"characters at the cursor", 3, 2, "XY", {{2, "cccXYccc"}}, 5, 2},
        {"line feed goes to the start of the next line", 3, 2, "X\nY",
         {{2, "cccXcc"}, {3, "Ydd"}}, 1, 3},
        {"carriage return to the line start", 3, 2, "XYZ\rW", {{2, "WccXYZc"}}, 1, 2},
        {"carriage return overwrites from column 0", 0, 2, "XYZ\rW", {{2, "WYZc"}}, 1, 2},
        {"backspace moves back without erasing", 0, 2, "XY\bZ", {{2, "XZcc"}}, 2, 2},
        {"backspace stops at column 0", 0, 2, "\b\bX", {{2, "Xcc"}}, 1, 2},
        {"tab writes blanks to the next multiple of 8", 0, 2, "AB\tC", {{2, "AB      Ccc"}}, 9, 2},
        {"tab on a tab stop goes a full stop on", 8, 2, "\tX", {{2, "cccccccc        Xc"}}, 17, 2},
        {"the bell shows nothing", 0, 2, "A\aB", {{2, "ABc"}}, 2, 2},
        {"past column 79 the text goes on in the next row", 78, 2, "XYZ",
         {{2, std::string(78, 'c') + "XY"}, {3, "Zdd"}}, 1, 3},
        {"a full row moves the cursor on, so a line feed then skips a row", 0, 2,
         std::string(80, 'X') + "\nY", {{2, std::string(80, 'X')}, {3, "ddd"}, {4, "Yee"}}, 1,
         4},
        {"a line feed on row 24 scrolls the screen up", 0, 24, "X\nY",
         {{0, "bbb"}, {22, "xxx"}, {23, "Xyy"}, {24, "Y   "}}, 1, 24},
        {"wrapping at the last cell scrolls too", 79, 24, "XY",
         {{0, "bbb"}, {23, std::string(79, 'y') + "X"}, {24, "Y   "}}, 1, 24},
        {"two line feeds on row 24 scroll twice", 5, 24, "\n\n",
         {{0, "ccc"}, {22, "yyy"}, {23, "   "}, {24, "   "}}, 0, 24},
        {"bytes of every kind else are characters", 0, 2, std::string("\x01\x1b\xcd\0", 4),
         {{2, std::string("\x01\x1b\xcd\0c", 5)}}, 4, 2},
    };
    // clang-format on
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_cursor(static_cast<std::int16_t>(c.column), static_cast<std::int16_t>(c.row));
        console_write(c.text.data(), c.text.size());
        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(row_text(row, 0, static_cast<int>(text.size())), text) << "row " << row;
        EXPECT_EQ(cursor_column(), c.cursor_column);
        EXPECT_EQ(cursor_row(), c.cursor_row);
    }
}

TEST_F(ConsoleTest, CharactersKeepTheAttributeOfTheirCell) {
    clear_screen(0x03);
    put_text(2, 0, 0, 0x1F, "  ");
    console_print("ABCD\n");
    EXPECT_EQ(cell_attr(0, 0), 0x03);
    EXPECT_EQ(cell_attr(2, 0), 0x1F);
    EXPECT_EQ(cell_attr(3, 0), 0x1F);
    EXPECT_EQ(cell_attr(4, 0), 0x03);
}

// The row that a scroll brings in is blank with the attribute of the cell
// under the cursor when the scroll happens: a line end has gone back to
// column 0 by then, and so has the wrap after column 79.
TEST_F(ConsoleTest, TheRowAScrollBringsInTakesTheAttributeAtTheLineStart) {
    struct Case {
        const char* name;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {"a line end in mid-row", 2, "\n"},
        {"the wrap after column 79", 79, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_screen(0x07);
        put_text(0, 24, 0, 0x4F, "red");
        put_text(2, 24, 1, 0x1F, "b");
        put_text(78, 24, 0, 0x1F, "bb");
        set_cursor(static_cast<std::int16_t>(c.column), 24);
        console_print(c.text);
        EXPECT_EQ(row_text(23, 0, 3), "reb");
        EXPECT_EQ(cell_attr(2, 23), 0x1F);
        EXPECT_EQ(row_text(24), std::string(80, ' '));
        for (int column = 0; column < screen_columns; ++column)
            ASSERT_EQ(cell_attr(column, 24), 0x4F) << column;
        EXPECT_EQ(cursor_row(), 24);
    }
}

TEST_F(ConsoleTest, BannerFillsRowsZeroToEight) {
    clear_screen(0x03);
    set_cursor(0, 0);
    console_print("VELDRAN - convert a PDS image\n");
    console_print("          to a PPM image.\n\n");
    console_print("Select file using up/down arrow\n");
    console_print("  keys and <Enter> key, or type\n");
    console_print("  first few characters of name \n");
    console_print("  and hit <Enter> key twice.\n\n");
    console_print("Hit <Esc> key to exit.\n");
    EXPECT_EQ(row_text(0, 0, 30), "VELDRAN - convert a PDS image ");
    EXPECT_EQ(row_text(2, 0, 5), "     ");
    EXPECT_EQ(row_text(7, 0, 5), "     ");
    EXPECT_EQ(row_text(8, 0, 23), "Hit <Esc> key to exit. ");
    EXPECT_EQ(cursor_column(), 0);
    EXPECT_EQ(cursor_row(), 9);
}

TEST_F(ConsoleTest, TranscriptAndFormattingTakeEveryByte) {
    std::string transcript;
    console_transcript = &transcript;
    set_cursor(0, 0);
    console_printf("%6d of %d", 12, 8192);
    console_write("\0x", 2);
    EXPECT_EQ(row_text(0, 0, 17), std::string("    12 of 8192\0xa", 17));
    const std::string long_text(3000, 'z');  // beyond the formatting buffer
    console_printf("<%s>", long_text.c_str());
    console_transcript = nullptr;
    console_print("not kept");
    EXPECT_EQ(transcript,
              std::string("    12 of 8192") + std::string("\0x", 2) + "<" + long_text + ">");
    // 16 + 3002 characters from (0, 0): 3018 cells, so rows scrolled by 13.
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 3018 % 80 + 8);
}

}  // namespace
