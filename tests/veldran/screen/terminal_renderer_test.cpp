// The terminal mirror: what the renderer sends, played on a small ANSI
// terminal of the test's own, shows the model's characters (through code
// page 437) and colours, clipped to the terminal, and nothing is sent again
// for what did not change.
#include "terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"
#include "test_terminal.h"
#include "text_screen.h"

namespace {

// The ANSI colours that PC attributes are shown in, written out: foreground
// SGR, background SGR.
struct Colours {
    std::uint8_t attribute;
    int foreground, background;
};
constexpr Colours converter_colours[] = {
    {0x4F, 97, 41},  // white on red
    {0x71, 34, 47},  // blue on light grey
    {0x70, 30, 47},  // black on light grey
    {0x1F, 97, 44},  // white on blue
    {0x47, 37, 41},  // light grey on red
    {0x07, 37, 40},  // light grey on black
    {0x0C, 91, 40},  // light red on black
    {0x03, 36, 40},  // cyan on black
    {0x62, 32, 43},  // green on brown
    {0x5E, 93, 45},  // yellow on magenta
};

class RendererTest : public ScreenTest {
  protected:
    // Plays a drawing of the model on the terminal and checks every cell it covers.
    void expect_terminal_shows_model(TestTerminal& terminal) {
        EXPECT_EQ(terminal.faults, std::vector<std::string>{});
        for (int row = 0; row < std::min(terminal.rows, screen_rows); ++row)
            for (int column = 0; column < std::min(terminal.columns, screen_columns); ++column) {
                const TestTerminal::Cell& cell = terminal.at(column, row);
                ASSERT_EQ(cell.character, cp437_to_unicode(cell_char(column, row)))
                    << column << ',' << row;
                const std::uint8_t attribute = cell_attr(column, row);
                ASSERT_EQ(cell.blink, (attribute & 0x80) != 0) << column << ',' << row;
                for (const Colours& colours : converter_colours) {
                    if (colours.attribute != attribute) continue;
                    ASSERT_EQ(cell.foreground, colours.foreground) << column << ',' << row;
                    ASSERT_EQ(cell.background, colours.background) << column << ',' << row;
                }
            }
    }

    // A picker-like screen using every converter colour.
    void paint() {
        clear_screen(0x03);
        put_text(0, 0, 0, 0x03, "VELDRAN - convert a PDS image");
        clear_window(40, 79, 0, 23, 0x07);
        put_text(40, 0, 40, 0x70, "                                        ");
        put_text(42, 0, 0, 0x4F, "Select a file");
        draw_double_box(40, 79, 1, 21, 0x71);
        put_text(41, 2, 38, 0x1F, "CASSINI  LBL      1234 12-21-26 10:02");
        // Bytes that console output may leave in cells: symbols, never controls.
        const std::uint8_t raw[] = {0x01, 0x1B, 0x07, 0x0A, 0x0D, 0x7F, 0x9B, 0xB3, 0xFF};
        for (std::size_t i = 0; i < sizeof raw; ++i)
            displayed_buffer()[(3 * 80 + 41 + i) * 2] = raw[i];
        put_text(40, 22, 40, 0x47, "Up/Down, <Enter>, <Esc>");
        put_text(40, 23, 10, 0x0C, "CAS");
        put_text(0, 24, 3, 0x62, "g/b");
        put_text(3, 24, 3, 0x5E, "y/m");
        put_text(6, 24, 2, 0x8F, "bl");
        set_cursor(0, 9);
    }

    TerminalRenderer renderer;
    std::string sent;
};

TEST(CodePage437, TableShowsThePcCharacters) {
    struct Case {
        std::uint8_t byte;
        char16_t unicode;
    };
    const Case cases[] = {
        {0xC9, u'\u2554'}, {0xCD, u'\u2550'}, {0xBB, u'\u2557'}, {0xBA, u'\u2551'},
        {0xC8, u'\u255A'}, {0xBC, u'\u255D'}, {0xB3, u'\u2502'}, {0xDB, u'\u2588'},
        {0x00, u' '},      {0x01, u'\u263A'}, {0x1B, u'\u2190'}, {0x0A, u'\u25D9'},
        {0x7F, u'\u2302'}, {0x41, u'A'},      {0x20, u' '},      {0x7E, u'~'},
        {0x80, u'\u00C7'}, {0x9B, u'\u00A2'}, {0xE1, u'\u00DF'}, {0xFF, u'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.unicode) << int(c.byte);
    std::string frame;
    append_cp437_utf8(0xC9, frame);
    append_cp437_utf8('A', frame);
    append_cp437_utf8(0x80, frame);
    EXPECT_EQ(frame,
              "\xe2\x95\x94"
              "A"
              "\xc3\x87");
}

TEST_F(RendererTest, FirstDrawingShowsTheWholeModel) {
    paint();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {80, 25}, sent);
    TestTerminal terminal(80, 25);
    terminal.play(sent);
    expect_terminal_shows_model(terminal);
    EXPECT_EQ(terminal.at(40, 1).character, U'\u2554');
    EXPECT_EQ(terminal.at(79, 21).character, U'\u255D');
    EXPECT_EQ(terminal.at(40, 1).foreground, 34);
    EXPECT_EQ(terminal.at(40, 1).background, 47);
    EXPECT_TRUE(terminal.at(6, 24).blink);
    EXPECT_EQ(terminal.x, 0);
    EXPECT_EQ(terminal.y, 9);
    EXPECT_TRUE(terminal.cursor_visible);
}

TEST_F(RendererTest, SecondDrawingSendsOnlyWhatChanged) {
    TestTerminal terminal(80, 25);
    const auto draw = [&] {
        sent.clear();
        renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {80, 25}, sent);
        terminal.play(sent);
    };
    paint();
    draw();
    draw();
    EXPECT_EQ(sent, "");  // nothing changed: nothing sent

    put_text(10, 5, 0, 0x1F, "X");
    draw();
    // Cursor hidden, one move, one colour, one character, cursor back and shown.
    EXPECT_EQ(sent, "\x1b[?25l\x1b[6;11H\x1b[0;97;44mX\x1b[10;1H\x1b[?25h");

    put_text(20, 6, 0, 0x1F, "ab");  // the colour of the last cell sent: no colour sequence
    put_text(23, 6, 0, 0x03, "c");   // a gap: one more move
    set_cursor(5, 12);
    draw();
    EXPECT_EQ(sent, "\x1b[?25l\x1b[7;21Hab\x1b[7;24H\x1b[0;36;40mc\x1b[13;6H\x1b[?25h");

    set_cursor(0, 0);  // only the cursor moved
    draw();
    EXPECT_EQ(sent, "\x1b[1;1H\x1b[?25h");
    expect_terminal_shows_model(terminal);
    EXPECT_EQ(terminal.x, 0);
    EXPECT_EQ(terminal.y, 0);
}

TEST_F(RendererTest, SmallTerminalGetsWhatFitsClipped) {
    paint();
    renderer.draw(displayed_buffer(), 70, 20, {50, 10}, sent);
    TestTerminal terminal(50, 10);
    terminal.play(sent);
    expect_terminal_shows_model(terminal);  // no cell past the edges, nothing wrapped
    EXPECT_EQ(terminal.x, 49);              // the cursor held at the corner
    EXPECT_EQ(terminal.y, 9);
    sent.clear();
    put_text(60, 3, 0, 0x07, "off screen");
    renderer.draw(displayed_buffer(), 70, 20, {50, 10}, sent);
    EXPECT_EQ(sent, "");
}

TEST_F(RendererTest, ChangeOfSizeOrForgettingDrawsEverythingAnew) {
    paint();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {50, 10}, sent);
    sent.clear();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {100, 40}, sent);
    TestTerminal wide(100, 40);
    wide.play(sent);
    expect_terminal_shows_model(wide);
    EXPECT_EQ(wide.at(90, 30).character, U' ');  // the terminal beyond the model is cleared

    sent.clear();
    renderer.forget();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {80, 25}, sent);
    TestTerminal again(80, 25);
    again.play(sent);
    expect_terminal_shows_model(again);
}

TEST_F(RendererTest, ControlBytesInCellsNeverReachTheTerminal) {
    paint();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), {80, 25}, sent);
    // Every ESC sent starts one of the renderer's own sequences, and no other
    // C0 byte or 8-bit control byte is sent at all.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto byte = static_cast<unsigned char>(sent[i]);
        if (byte == 0x1B) {
            ASSERT_LT(i + 1, sent.size());
            EXPECT_EQ(sent[i + 1], '[');
            continue;
        }
        EXPECT_GE(byte, 0x20) << i;
        EXPECT_NE(byte, 0x7F) << i;
    }
    TestTerminal terminal(80, 25);
    terminal.play(sent);
    EXPECT_EQ(terminal.at(42, 3).character, U'\u2190');  // the ESC byte's glyph
    EXPECT_EQ(terminal.at(47, 3).character, U'\u00A2');  // 0x9B, the 8-bit CSI
}

}  // namespace
