// The screen model: direct writes, frames, the video service's clears and
// scrolls, the equipment word and composed attributes, read back cell by cell.
#include "text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

using TextScreenTest = ScreenTest;

// put_text from (row 3, column 10) with attribute 0x1F. Expected: the row
// from column 10 on, with '.' where nothing was written.
struct PutTextCase {
    const char* name;
    // Counts bytes of the text, not cells on the screen: a TAB costs one and fills five cells, a
    // line feed costs one and fills none. 0 means no limit, while a negative value writes nothing.
    std::int16_t limit;
    std::string text;
    // Its length also sets how many cells are compared, so the trailing dots prove that writing
    // stopped where it should.
    std::string row_after;
};

// With limit 3, "AB\tC" spends one each on A, B and the TAB. The TAB's five blanks are still
// written in full, so columns 10 to 16 are filled and C is never reached.
TEST_F(TextScreenTest, PutTextLimitsTabsAndControlBytes) {
    // clang-format off
    const std::vector<PutTextCase> cases = {
        {"limit 0 writes the whole text", 0, "Hello", "Hello...."},
        {"a negative limit writes nothing", -1, "Hello", "........."},
        {"limit 5 stops after five bytes", 5, "ABCDEFG", "ABCDE...."},
        {"limit 3 on A B TAB C: the TAB's five blanks in full, then stop", 3, "AB\tC",
         "AB     ...."},
        {"limit 1 on a leading TAB writes five blanks", 1, "\tX", "     ...."},
        {"a TAB without limit is five blanks", 0, "A\tB", "A     B...."},
        {"a line feed takes no cell", 0, "A\nB", "AB...."},
        {"a skipped line feed still costs one of the limit", 2, "A\nB", "A...."},
        {"other control bytes take no cell", 0, "A\r\001\033\037B", "AB...."},
        {"0x7F and 0x80..0xFF are characters", 0, "\x7f\xb3\xff", "\x7f\xb3\xff...."},
    };
    // clang-format on
    for (const PutTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once for the whole test, not once per case. Without this call,
        // cells written by one case would still be there for the next and hide a missing write.
        SetUp();
        put_text(10, 3, c.limit, 0x1F, c.text.c_str());
        EXPECT_EQ(row_text(3, 10, static_cast<int>(c.row_after.size())), c.row_after);
        for (std::size_t i = 0; i < c.row_after.size(); ++i) {
            // A '.' in row_after stands for a cell that was not written, so no case's text may
            // contain a full stop. The blanks of a TAB count as written and must carry 0x1F.
            const bool written = c.row_after[i] != '.';
            EXPECT_EQ(cell_attr(10 + static_cast<int>(i), 3), written ? 0x1F : untouched_attr) << i;
        }
        EXPECT_EQ(cursor_column(), 0);  // direct writes leave the cursor alone
        EXPECT_EQ(cursor_row(), 0);
    }
}

// Cells are numbered straight through the rows: row 5, column 75 is cell 475, so A to E fill cells
// 475 to 479 and F lands in cell 480, which is row 6, column 0.
TEST_F(TextScreenTest, PutTextRunsOnIntoTheNextRow) {
    put_text(75, 5, 0, 0x70, "ABCDEFGH");
    EXPECT_EQ(row_text(5, 74, 6), ".ABCDE");
    EXPECT_EQ(row_text(6, 0, 4), "FGH.");
    EXPECT_EQ(cell_attr(2, 6), 0x70);
}

TEST_F(TextScreenTest, PutTextDropsCellsBeyondTheLastOne) {
    // This starts at cell 24 * 80 + 78 = 1998, and the last cell is 1999. A and B fit and the
    // other six characters are dropped.
    put_text(78, 24, 0, 0x70, "ABCDEFGH");
    EXPECT_EQ(row_text(24, 77, 3), ".AB");
    EXPECT_EQ(row_text(0, 0, 8), "........");  // nothing wraps round to the top
    put_text(0, -1, 0, 0x70, "xyz");           // before the first cell: dropped too
    EXPECT_EQ(row_text(0, 0, 3), "...");
}

TEST_F(TextScreenTest, DirectWritesGoToTheBufferTheIndexSelectsAtTheTime) {
    // Index 3 selects the monochrome buffer for direct writes. The equipment word is left alone,
    // so the colour buffer stays the displayed one, and that is what row_text goes on reading.
    text_buffer_index = 3;
    put_text(0, 0, 0, 0x07, "mono");
    draw_double_box(0, 2, 1, 3, 0x07);
    // Each cell is two bytes, the character and then its attribute, so eight bytes are the four
    // cells of "mono".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mono_text_buffer), 8), "m\x07o\x07n\x07o\x07");
    // Byte 160 is 1 * 80 * 2, the cell at column 0, row 1, where the box has its top left corner.
    EXPECT_EQ(mono_text_buffer[160], 0xC9);
    EXPECT_EQ(row_text(0, 0, 4), "....");  // the colour buffer is untouched
    text_buffer_index = 2;
    put_text(0, 0, 0, 0x07, "col");
    EXPECT_EQ(row_text(0, 0, 4), "col.");
}

TEST_F(TextScreenTest, DoubleBoxOfThePickerWindow) {
    draw_double_box(40, 79, 1, 21, 0x71);
    EXPECT_EQ(cell_char(40, 1), 0xC9);
    EXPECT_EQ(cell_char(79, 1), 0xBB);
    EXPECT_EQ(cell_char(40, 21), 0xC8);
    EXPECT_EQ(cell_char(79, 21), 0xBC);
    for (int column = 41; column <= 78; ++column) {
        EXPECT_EQ(cell_char(column, 1), 0xCD) << column;
        EXPECT_EQ(cell_char(column, 21), 0xCD) << column;
    }
    for (int row = 2; row <= 20; ++row) {
        EXPECT_EQ(cell_char(40, row), 0xBA) << row;
        EXPECT_EQ(cell_char(79, row), 0xBA) << row;
        EXPECT_EQ(row_text(row, 41, 38), std::string(38, '.')) << row;  // inside untouched
    }
    // Counting the attribute over the whole screen finds frame cells drawn in the wrong place as
    // well as missing ones. The fixture fills with 0x07, so 0x71 can only come from the box: two
    // rows of 40 with the corners, and two sides of 19 rows.
    int framed = 0;
    for (int row = 0; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column)
            if (cell_attr(column, row) == 0x71) ++framed;
    EXPECT_EQ(framed, 2 * 40 + 2 * 19);
    EXPECT_EQ(row_text(0), std::string(80, '.'));
    EXPECT_EQ(row_text(22), std::string(80, '.'));
}

// When corners share a cell, one replaces the other. The expected results fit the writing order
// 0xC9, 0xC8, 0xBC, 0xBB with the later one winning: a single row keeps 0xC8 on the left and 0xBB
// on the right, a single column keeps 0xBB on top and 0xBC below. Changing that order changes
// these boxes.
TEST_F(TextScreenTest, OneRowAndOneColumnBoxesEndWithTheRightHandCorners) {
    draw_double_box(10, 14, 4, 4, 0x71);
    EXPECT_EQ(row_text(4, 9, 7), ".\xc8\xcd\xcd\xcd\xbb.");
    draw_double_box(30, 30, 8, 11, 0x71);
    EXPECT_EQ(cell_char(30, 7), '.');
    EXPECT_EQ(cell_char(30, 8), 0xBB);
    EXPECT_EQ(cell_char(30, 9), 0xBA);
    EXPECT_EQ(cell_char(30, 10), 0xBA);
    EXPECT_EQ(cell_char(30, 11), 0xBC);
    EXPECT_EQ(row_text(9, 29, 3), ".\xba.");
}

struct EquipmentCase {
    const char* name;
    std::uint16_t word;
    // The cases fill this by position, so their values depend on the order of the members in
    // EquipmentInfo.
    EquipmentInfo fields;  // memory_kb 640 in every case
    // Expected both from the table at the returned mode and from displayed_buffer().
    std::uint8_t* buffer;
};

// For 0x4263, bits 14-15 give 1 printer, bits 9-11 give 1 serial port, bits 6-7 hold 1 and so give
// 2 floppies, bits 4-5 give video mode 2 and bit 0 is set. The floppy count is the field plus one
// even when bit 0 is clear, as the word 0x0000 shows. Bits 13, 12 and 8 are kept in place as
// 0x2000, 0x1000 and 0x100, not reduced to 1.
TEST_F(TextScreenTest, EquipmentWordDecodesEveryField) {
    // clang-format off
    const std::vector<EquipmentCase> cases = {
        {"bits 14, 9, 6, 5, 1, 0", 0x4263, {1, 0, 0, 1, 0, 2, 2, 1, 640}, colour_text_buffer},
        {"with bit 12 as well", 0x5263, {1, 0, 0x1000, 1, 0, 2, 2, 1, 640}, colour_text_buffer},
        {"video mode 3: monochrome", 0x0030, {0, 0, 0, 0, 0, 1, 3, 0, 640}, mono_text_buffer},
        {"video mode 0: colour", 0x0000, {0, 0, 0, 0, 0, 1, 0, 0, 640}, colour_text_buffer},
        {"video mode 1: colour", 0x0010, {0, 0, 0, 0, 0, 1, 1, 0, 640}, colour_text_buffer},
        {"every bit", 0xFFFF, {3, 0x2000, 0x1000, 7, 0x100, 4, 3, 1, 640}, mono_text_buffer},
        {"the word the layer supplies", 0x0020, {0, 0, 0, 0, 0, 1, 2, 0, 640},
         colour_text_buffer},
    };
    // clang-format on
    for (const EquipmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        equipment_word = c.word;
        EquipmentInfo info{};
        const std::int16_t mode = read_equipment_flags(&info);
        EXPECT_EQ(mode, c.fields.initial_video_mode);
        EXPECT_EQ(info.printer_count, c.fields.printer_count);
        EXPECT_EQ(info.modem_bit, c.fields.modem_bit);
        EXPECT_EQ(info.game_port_bit, c.fields.game_port_bit);
        EXPECT_EQ(info.serial_port_count, c.fields.serial_port_count);
        EXPECT_EQ(info.bit8_flag, c.fields.bit8_flag);
        EXPECT_EQ(info.floppy_count, c.fields.floppy_count);
        EXPECT_EQ(info.initial_video_mode, c.fields.initial_video_mode);
        EXPECT_EQ(info.floppy_present, c.fields.floppy_present);
        EXPECT_EQ(info.memory_kb, 640);
        EXPECT_EQ(text_buffer_table[mode], c.buffer);
        EXPECT_EQ(displayed_buffer(), c.buffer);
    }
    equipment_word = 0x0020;
    // The memory size comes from a word of its own, so changing it must show in memory_kb whatever
    // the equipment word holds.
    memory_size_word = 512;
    EquipmentInfo info{};
    read_equipment_flags(&info);
    EXPECT_EQ(info.memory_kb, 512);
}

// The colour value is background * 16 + foreground, so 7 on 4 gives 0x47, and blink adds 0x80. In
// mono the colours go and only bit 3 of the foreground is left: 15 gives 0x08 and 7 gives 0x00.
TEST(MakeTextAttribute, ComposesColoursAndTheFlagsThatAreExactlyOne) {
    struct Case {
        std::int16_t foreground, background, mono, blink, expected;
    };
    // clang-format off
    const Case cases[] = {
        {15, 1, 0, 0, 0x1F},  // white on blue
        {15, 1, 0, 1, 0x9F},  // blinking
        {7, 4, 2, 2, 0x47},   // flags other than 1 do nothing
        {15, 1, 1, 0, 0x08},  // mono keeps the intensity bit only
        {7, 1, 1, 0, 0x00},
        {7, 1, 1, 1, 0x80},
        {17, 0, 0, 0, 0x11},  // a foreground above 15 carries into the background
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(make_text_attribute(c.foreground, c.background, c.mono, c.blink), c.expected)
            << c.foreground << ',' << c.background << ',' << c.mono << ',' << c.blink;
}

TEST_F(TextScreenTest, ClearScreenBlanksEveryCell) {
    clear_screen(0x03);
    for (int row = 0; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column) {
            // ASSERT stops at the first wrong cell, where EXPECT could report all 2000 of them.
            ASSERT_EQ(cell_char(column, row), 0x20);
            ASSERT_EQ(cell_attr(column, row), 0x03);
        }
}

TEST_F(TextScreenTest, VideoServiceActsOnTheDisplayedBuffer) {
    // Video mode 3 makes the monochrome buffer the displayed one while text_buffer_index still
    // selects colour. The clear must follow the equipment word, unlike put_text, which follows the
    // index.
    equipment_word = 0x0030;
    clear_screen(0x07);
    EXPECT_EQ(mono_text_buffer[0], 0x20);
    EXPECT_EQ(colour_text_buffer[0], '.');
}

// Rows 0..24 are filled with the letters A..Y on attribute 0x07 and the
// rectangle columns 10..14, rows 2..5 is then cleared or scrolled.
class WindowTest : public ScreenTest {
  protected:
    void SetUp() override {
        // The base must run first: it selects the colour buffer for writing and display, so the
        // letters go where row_text reads them.
        ScreenTest::SetUp();
        for (int row = 0; row < screen_rows; ++row)
            put_text(0, static_cast<std::int16_t>(row), 80, 0x07,
                     std::string(80, static_cast<char>('A' + row)).c_str());
    }
    // Rows 1..6 of columns 9..15: one column and one row of the outside on each side.
    static std::vector<std::string> around() {
        std::vector<std::string> rows;
        for (int row = 1; row <= 6; ++row) rows.push_back(row_text(row, 9, 7));
        return rows;
    }
};

// Scrolling up by 1 turns rows C, D, E, F of the rectangle into D, E, F and a blank row. Row 2
// therefore reads "CDDDDDC", its outer letters being the untouched columns 9 and 15.
TEST_F(WindowTest, ClearAndScrollMoveOnlyTheRectangle) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*operation)();
        std::vector<std::string> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"clear", [] { clear_window(10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "C     C", "D     D", "E     E", "F     F", "GGGGGGG"}},
        {"scroll up by 1", [] { scroll_window_up(1, 10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "CDDDDDC", "DEEEEED", "EFFFFFE", "F     F", "GGGGGGG"}},
        {"scroll down by 1", [] { scroll_window_down(1, 10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "C     C", "DCCCCCD", "EDDDDDE", "FEEEEEF", "GGGGGGG"}},
        {"scroll up by 2", [] { scroll_window_up(2, 10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "CEEEEEC", "DFFFFFD", "E     E", "F     F", "GGGGGGG"}},
        {"scroll up by 0 clears", [] { scroll_window_up(0, 10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "C     C", "D     D", "E     E", "F     F", "GGGGGGG"}},
        {"scroll down by more than the height clears",
         [] { scroll_window_down(9, 10, 14, 2, 5, 0x70); },
         {"BBBBBBB", "C     C", "D     D", "E     E", "F     F", "GGGGGGG"}},
        {"corners the wrong way round do nothing",
         [] {
             // Left and right are swapped here, top and bottom in the next call, and both in the
             // last. That one also passes a count of 0, which would clear a valid rectangle.
             clear_window(14, 10, 2, 5, 0x70);
             scroll_window_up(1, 10, 14, 5, 2, 0x70);
             scroll_window_down(0, 14, 10, 5, 2, 0x70);
         },
         {"BBBBBBB", "CCCCCCC", "DDDDDDD", "EEEEEEE", "FFFFFFF", "GGGGGGG"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the letters in again, since each case expects to start from the unscrolled screen.
        SetUp();
        c.operation();
        EXPECT_EQ(around(), c.expected);
        for (int row = 2; row <= 5; ++row) {
            EXPECT_EQ(cell_attr(9, row), 0x07);
            for (int column = 10; column <= 14; ++column)
                if (cell_char(column, row) == ' ') {
                    // The letters contain no blanks, so a blank cell is one the operation cleared
                    // and must carry the fill attribute.
                    EXPECT_EQ(cell_attr(column, row), 0x70);
                }
        }
    }
}

TEST_F(WindowTest, ScrollOfTheWholeScreenAndRectanglesBeyondIt) {
    scroll_window_up(1, 0, 79, 0, 24, 0x03);
    EXPECT_EQ(row_text(0), std::string(80, 'B'));
    EXPECT_EQ(row_text(23), std::string(80, 'Y'));
    EXPECT_EQ(row_text(24), std::string(80, ' '));
    EXPECT_EQ(cell_attr(79, 24), 0x03);
    // The service clamps a corner beyond the screen to its edge.
    clear_window(78, 200, 23, 100, 0x70);
    // Column 200 is taken as 79 and row 100 as 24, so only columns 78 and 79 are cleared. Row 23
    // holds Y because of the scroll before.
    EXPECT_EQ(row_text(23, 76, 4), "YY  ");
    EXPECT_EQ(row_text(24, 76, 4), "    ");
    EXPECT_EQ(row_text(0, 0, 2), "BB");
}

TEST_F(TextScreenTest, SetCursorPlacesTheConsoleCursor) {
    set_cursor(12, 7);
    EXPECT_EQ(cursor_column(), 12);
    EXPECT_EQ(cursor_row(), 7);
    // Column and row are limited separately, to 79 and 24.
    set_cursor(90, 30);  // held on the screen
    EXPECT_EQ(cursor_column(), 79);
    EXPECT_EQ(cursor_row(), 24);
}

}  // namespace
