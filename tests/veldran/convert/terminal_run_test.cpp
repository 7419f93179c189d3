// VELDRAN on a real terminal: each test runs the built program in a tmux
// pane (tmux_pane.h), types keys into it and reads the screen back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tmux_pane.h"

namespace {

const std::vector<std::string> kBanner = {
    "VELDRAN - convert a PDS image",
    "          to a PPM image.",
    "",
    "Select file using up/down arrow",
    "  keys and <Enter> key, or type",
    "  first few characters of name",
    "  and hit <Enter> key twice.",
    "",
    "Hit <Esc> key to exit.",
};

std::vector<std::string> banner_and(const std::vector<std::string>& more) {
    std::vector<std::string> lines = kBanner;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The screen at the key prompt after PLANET.LBL's text was converted under a
// label name that shows as shown_name.
std::vector<std::string> planet_converted(const std::string& shown_name) {
    return banner_and({
        "lbl file = '" + shown_name + "'",
        "IMAGE_LINES =     2",
        "LINE_SAMPLES =     3",
        "IMAGE_POINTER = 'PLANET.IMG'",
        "PAL_POINTER = 'PLANET.PAL'",
        "END",
        "    2Hit any key to continue",
    });
}

// The screen after the final clear: blank, light grey on black.
void expect_cleared(const Screen& screen) {
    for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(screen.text(row), "");
        EXPECT_TRUE(screen.painted(row, 0, kColumns - 1, 0x07));
    }
}

TEST_F(TerminalRunTest, ChoosingALabelByItsFirstLetterConvertsItAndLeavesTheTerminalAsFound) {
    add_labels();
    start();

    // Banner in cyan on black, the title row, the frame shrunk to three
    // lines, the highlight on the first line, the help line under the frame.
    Screen screen = wait_for_picker();
    for (int row = 0; row < 9; ++row) EXPECT_EQ(screen.text(row, 0, 39), kBanner[row]);
    EXPECT_EQ(screen.attribute(0, 0), 0x03);
    EXPECT_EQ(screen.text(0, 40), " *.lbl");
    EXPECT_TRUE(screen.painted(0, 40, 45, 0x4F));
    EXPECT_TRUE(screen.painted(0, 46, 79, 0x70));
    EXPECT_EQ(screen.text(1, 40), "╔══════════════════════════════════════╗");
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(screen.text(row, 40, 40), "║");
        EXPECT_EQ(screen.text(row, 79, 79), "║");
    }
    EXPECT_EQ(screen.text(5, 40), "╚══════════════════════════════════════╝");
    EXPECT_TRUE(screen.painted(1, 40, 79, 0x71));
    EXPECT_TRUE(screen.painted(5, 40, 79, 0x71));
    EXPECT_TRUE(screen.text(2, 41, 78).starts_with("ALPHA    LBL"));
    EXPECT_TRUE(screen.text(2, 41, 78).ends_with(" 3/09/99 1407")) << screen.text(2, 41, 78);
    EXPECT_TRUE(screen.text(3, 41, 78).starts_with("MISSING  LBL"));
    EXPECT_TRUE(screen.text(4, 41, 78).starts_with("PLANET   LBL"));
    EXPECT_TRUE(screen.painted(2, 41, 77, 0x1F));
    EXPECT_TRUE(screen.painted(3, 41, 78, 0x70));
    EXPECT_EQ(screen.text(7, 41, 78), "  'Esc'=Quit  'Enter'=Choose file");
    EXPECT_TRUE(screen.painted(7, 41, 78, 0x47));

    // Typing shows the prefix on the search line and moves the highlight.
    type("p");
    screen = wait_for("the search line", [](const Screen& s) {
        return s.text(6, 40) == "p" && s.attribute(4, 41) == 0x1F;
    });
    EXPECT_EQ(screen.attribute(6, 40), 0x0C);
    EXPECT_TRUE(screen.painted(2, 41, 78, 0x70));

    // The first Enter ends the search (its line goes dark), the second chooses.
    press("Enter");
    wait_for("the search line cleared",
             [](const Screen& s) { return s.text(6, 40) == "" && s.painted(6, 40, 79, 0x03); });
    press("Enter");
    screen = wait_for_lines("the counter and the key prompt", planet_converted("PLANET.LBL"));
    EXPECT_TRUE(screen.painted(0, 40, 79, 0x03)) << "the picker erased its area";
    EXPECT_TRUE(screen.painted(15, 0, 79, 0x03));

    press("Space");
    EXPECT_EQ(wait_for_end(), "0\n");
    expect_cleared(wait_for("the cleared screen", [](const Screen& s) {
        return s.lines() == std::vector<std::string>(kRows) && s.painted(0, 0, 79, 0x07);
    }));
    EXPECT_EQ(cursor(), "0,0\n");
    expect_modes_restored();
    EXPECT_EQ(read_file(folder_ / "PLANET.ppm"), std::string("P6\n3 2\n255\n"
                                                             "\x00\xFF\x00"
                                                             "\x01\xFE\x03"
                                                             "\x02\xFD\x06"
                                                             "\x80\x7F\x80"
                                                             "\xFE\x01\xFA"
                                                             "\xFF\x00\xFD",
                                                             11 + 18));
}

TEST_F(TerminalRunTest, EscLeavesThePickerWithoutConverting) {
    add_labels();
    start();
    wait_for_picker();

    press("Escape");
    const Screen screen =
        wait_for_lines("the key prompt below the banner", banner_and({"Hit any key to continue"}));
    // The list erased its rows 0 to 7 (title to help line) in cyan on black;
    // the first clear's light grey survives in the row under the help line.
    for (int row = 0; row <= 7; ++row) {
        EXPECT_TRUE(screen.painted(row, 40, 79, 0x03)) << "picker row " << row;
    }
    EXPECT_TRUE(screen.painted(8, 39, 78, 0x07));

    press("Space");
    EXPECT_EQ(wait_for_end(), "0\n");
    expect_cleared(wait_for("the cleared screen", [](const Screen& s) {
        return s.lines() == std::vector<std::string>(kRows) && s.painted(0, 0, 79, 0x07);
    }));
    expect_modes_restored();
    EXPECT_FALSE(any_ppm_file());
}

// A label whose name holds an escape sequence and a bell. Printed at the
// console, as on the PC, the ESC shows as its glyph (an arrow) and the bell
// as nothing; neither acts on the terminal, which still shows the banner.
TEST_F(TerminalRunTest, ControlBytesOfAFileNameShowAsGlyphs) {
    add_labels();
    const std::string odd_name = "E\x1b[2J\x07X.LBL";
    std::filesystem::rename(folder_ / "MISSING.LBL", folder_ / odd_name);
    write_file(folder_ / odd_name, read_file(folder_ / "PLANET.LBL"));
    start();
    wait_for_picker();

    type("e");
    wait_for("the odd label highlighted",
             [](const Screen& s) { return s.attribute(3, 41) == 0x1F; });
    press("Enter");
    press("Enter");
    const Screen screen = wait_for_lines("the key prompt", planet_converted("E←[2JX.LBL"));
    EXPECT_TRUE(screen.painted(9, 0, 79, 0x03));
    press("Space");
    EXPECT_EQ(wait_for_end(), "0\n");
    expect_modes_restored();
    EXPECT_TRUE(std::filesystem::exists(folder_ / "E\x1b[2J\x07X.ppm"));
}

TEST_F(TerminalRunTest, CtrlCEndsThePickerAndHandsTheTerminalBack) {
    add_labels();
    start();
    wait_for_picker();

    press("C-c");

    EXPECT_EQ(wait_for_end(), "130\n");  // ended by SIGINT
    expect_modes_restored();
    EXPECT_TRUE(cursor_shown());
    // What the program drew stays; the shell goes on at the console cursor,
    // on the line under the banner.
    const Screen screen = capture();
    EXPECT_EQ(screen.text(0, 0, 39), kBanner[0]);
    EXPECT_EQ(screen.text(1, 40), "╔══════════════════════════════════════╗");
    EXPECT_EQ(cursor(), "0,9\n");
    EXPECT_FALSE(any_ppm_file());
}

TEST_F(TerminalRunTest, MissingPaletteEndsTheRunAndLeavesTheScreenStanding) {
    add_labels();
    start();
    wait_for_picker();

    type("m");
    wait_for("MISSING highlighted", [](const Screen& s) { return s.attribute(3, 41) == 0x1F; });
    press("Enter");
    press("Enter");

    EXPECT_EQ(wait_for_end(), "0\n");
    wait_for_lines("the failure report", banner_and({
                                             "lbl file = 'MISSING.LBL'",
                                             "IMAGE_LINES =     2",
                                             "LINE_SAMPLES =     3",
                                             "IMAGE_POINTER = 'PLANET.IMG'",
                                             "PAL_POINTER = 'NOPE.PAL'",
                                             "END",
                                             "Could not open 'NOPE.PAL'",
                                         }));
    expect_modes_restored();
    EXPECT_FALSE(any_ppm_file());
}

}  // namespace
