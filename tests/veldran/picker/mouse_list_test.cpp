// The mouse list over a scripted mouse service: the reports go in, every
// call the list makes is recorded, and the screen and saved_mouse_word are
// copied at each poll. The picker's geometry throughout: left 40, top 1,
// width 40, height 21, so the pointer's default column is 59.
#include "mouse_list.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "file_picker.h"
#include "screen_probe.h"
#include "temp_folder.h"

namespace {

constexpr std::uint8_t untouched = 0x5A;

constexpr std::int16_t up = 0x4800;  // extended keys: the scan code in the high byte
constexpr std::int16_t down = 0x5000;

struct Report {
    std::int16_t key;
    std::int16_t row;
    std::int16_t cancel = 0;
    std::int16_t choose = 0;
    std::int16_t column = 59;
};

// After the last report every poll returns Esc.
struct ScriptedMouse {
    static inline std::vector<Report> reports;
    static inline std::size_t next = 0;
    static inline std::vector<std::string> calls;
    static inline std::vector<Shot> shots;          // the screen at each poll
    static inline std::vector<std::int16_t> words;  // saved_mouse_word at each poll

    static std::int16_t poll(std::int16_t& cancel, std::int16_t& choose, std::int16_t& row,
                             std::int16_t& column) {
        calls.push_back("poll");
        shots.push_back(Shot::now());
        words.push_back(saved_mouse_word);
        if (next >= reports.size()) return 0x1B;
        const Report& r = reports[next++];
        cancel = r.cancel;
        choose = r.choose;
        row = r.row;
        column = r.column;
        return r.key;
    }
    static void position(std::int16_t row, std::int16_t column) {
        calls.push_back("position " + std::to_string(row) + " " + std::to_string(column));
    }
    static void columns(std::int16_t first, std::int16_t last) {
        calls.push_back("columns " + std::to_string(first) + " " + std::to_string(last));
    }
    static void rows(std::int16_t first, std::int16_t last) {
        calls.push_back("rows " + std::to_string(first) + " " + std::to_string(last));
    }
    static void spare() { calls.push_back("spare"); }
};

const MouseService scripted_service{
    .poll_mouse = ScriptedMouse::poll,
    .set_mouse_position = ScriptedMouse::position,
    .set_mouse_column_range = ScriptedMouse::columns,
    .set_mouse_row_range = ScriptedMouse::rows,
    .spare_operation = ScriptedMouse::spare,
};

class MouseListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_screen(untouched);
        last_selection = 0;
        saved_mouse_word = 0x1234;
        mouse_service = &scripted_service;
    }
    void TearDown() override {
        mouse_service = &silent_mouse_service;
        saved_mouse_word = 0;
        last_selection = 0;
        has_mouse = 0;
    }

    // The first report answers the setup's poll, of which only the column counts.
    std::int16_t run(int lines, const std::vector<Report>& reports) {
        ScriptedMouse::reports = reports;
        ScriptedMouse::next = 0;
        ScriptedMouse::calls.clear();
        ScriptedMouse::shots.clear();
        ScriptedMouse::words.clear();
        table_ = LineTable::numbered(lines);
        const std::int16_t returned =
            file_list_mouse(40, 1, 40, 21, table_.lines, table_.count, result_);
        final_ = Shot::now();
        return returned;
    }
    // The calls after the setup (ranges, first poll, first placing).
    static std::vector<std::string> loop_calls() {
        return std::vector<std::string>(ScriptedMouse::calls.begin() + 4,
                                        ScriptedMouse::calls.end());
    }
    // The screen as the list polled for report k (1: right after the setup).
    static const Shot& shot(std::size_t k) { return ScriptedMouse::shots.at(k); }

    LineTable table_;
    char result_[LIST_LINE_WIDTH] = "not yet";
    Shot final_;
};

const Report setup_report{0, 9};

TEST_F(MouseListTest, SetupSetsRangesAndPlacesThePointer) {
    // The setup's report carries both flags, another row and another column:
    // only the column is taken, and the loop's first report decides.
    EXPECT_EQ(run(100, {{7, 9, 1, 1, 50}, {0, 5, 0, 1, 50}}), 3);
    const std::vector<std::string> expected{"columns 41 78", "rows 1 21", "poll", "position 2 50",
                                            "poll"};
    EXPECT_EQ(ScriptedMouse::calls, expected);

    const Shot& s = shot(1);
    EXPECT_EQ(view_of(s), (View{0, 0}));
    EXPECT_EQ(s.text(23, 40, 71), " 'Esc'=Quit  'Enter'=Choose file");
    EXPECT_TRUE(s.attrs_are(23, 40, 71, 0x47));
    EXPECT_TRUE(s.blanks(23, 72, 79) && s.attrs_are(23, 72, 79, 0x70));
    EXPECT_TRUE(s.blanks(22, 40, 79) && s.attrs_are(22, 40, 79, 0x70));
    EXPECT_TRUE(s.attrs_are(1, 40, 79, 0x71));
    EXPECT_EQ(s.ch(40, 1), 0xC9);
    // No first clear: the column left of the box and the row below stay.
    for (int row = 0; row <= 24; ++row) EXPECT_EQ(s.attr(39, row), untouched) << row;
    EXPECT_TRUE(s.attrs_are(24, 40, 79, untouched));
}

TEST_F(MouseListTest, ShortListSetsTheShorterRowRange) {
    EXPECT_EQ(run(5, {setup_report, {0, 4, 0, 1}}), 2);
    EXPECT_EQ(ScriptedMouse::calls.at(1), "rows 1 7");
    EXPECT_EQ(shot(1).text(9, 40, 71), " 'Esc'=Quit  'Enter'=Choose file");
    EXPECT_TRUE(shot(1).attrs_are(8, 40, 79, 0x70));  // the search line row
    EXPECT_STREQ(result_, table_.lines[2]);
    for (int row = 0; row <= 9; ++row) EXPECT_TRUE(final_.attrs_are(row, 40, 79, 0x03)) << row;
    EXPECT_TRUE(final_.attrs_are(10, 40, 79, untouched));
}

TEST_F(MouseListTest, BarFollowsThePointerWithoutButtons) {
    EXPECT_EQ(run(100, {setup_report, {0, 5}, {0, 5}, {0, 12}, {0x0D, 12}}), 10);
    EXPECT_EQ(view_of(shot(2)), (View{0, 3}));
    EXPECT_EQ(view_of(shot(4)), (View{0, 10}));
    EXPECT_STREQ(result_, table_.lines[10]);
    EXPECT_EQ(loop_calls(), std::vector<std::string>(4, "poll"));
}

TEST_F(MouseListTest, LowerFrameRowScrollsOneRowPerPoll) {
    EXPECT_EQ(run(100, {setup_report, {0, 21}, {0, 21}, {0, 20}, {0x0D, 20}}), 20);
    const std::vector<std::string> expected{"poll",           "position 20 59", "poll",
                                            "position 20 59", "poll",           "poll"};
    EXPECT_EQ(loop_calls(), expected);
    EXPECT_EQ(view_of(shot(2)), (View{1, 19}));
    EXPECT_EQ(view_of(shot(3)), (View{2, 20}));
    EXPECT_EQ(view_of(shot(4)), (View{2, 20}));  // back on the list row: nothing moves
    // The freed row is cyan on black wherever the line does not cover it.
    EXPECT_EQ(shot(2).attr(78, 20), 0x03);
    EXPECT_EQ(shot(2).ch(78, 20), ' ');
    EXPECT_TRUE(shot(2).attrs_are(20, 41, 77, 0x1F));
}

TEST_F(MouseListTest, FrameRowsStopAtTheEndsOfTheList) {
    last_selection = 99;  // lines 81..99 in view
    EXPECT_EQ(run(100, {setup_report, {0, 21}, {0, 21, 0, 1}}), 99);
    EXPECT_EQ(loop_calls(), (std::vector<std::string>{"poll", "poll"}));
    EXPECT_EQ(view_of(shot(2)), (View{81, 99}));

    last_selection = 0;
    EXPECT_EQ(run(100, {setup_report, {0, 1}, {0, 1, 0, 1}}), 0);
    EXPECT_EQ(loop_calls(), (std::vector<std::string>{"poll", "poll"}));
    EXPECT_EQ(view_of(shot(2)), (View{0, 0}));
}

TEST_F(MouseListTest, UpperFrameRowScrollsBack) {
    last_selection = 50;  // lines 41..59 in view
    EXPECT_EQ(run(100, {setup_report, {0, 1, 0, 1}}), 40);
    EXPECT_EQ(loop_calls(), (std::vector<std::string>{"poll", "position 2 59"}));

    // Without a flag the list goes on with line 40 highlighted on row 2; the
    // freed row is cyan on black where the line does not cover it.
    EXPECT_EQ(run(100, {setup_report, {0, 1}, {0x0D, 2}}), 40);
    EXPECT_EQ(loop_calls(), (std::vector<std::string>{"poll", "position 2 59", "poll"}));
    EXPECT_EQ(view_of(shot(2)), (View{40, 40}));
    EXPECT_TRUE(shot(2).attrs_are(2, 41, 77, 0x1F));
    EXPECT_EQ(shot(2).attr(78, 2), 0x03);
    EXPECT_EQ(shot(2).ch(78, 2), ' ');
}

TEST_F(MouseListTest, FlagsAndKeysEndTheList) {
    struct EndCase {
        const char* name;
        std::vector<Report> reports;
        std::int16_t returned;
    };
    const EndCase cases[] = {
        {"choose on the lower frame scrolls first", {setup_report, {0, 21, 0, 1}}, 19},
        {"choose on row 5", {setup_report, {0, 5, 0, 1}}, 3},
        {"cancel", {setup_report, {0, 5, 1, 0}}, -1},
        {"both flags cancel", {setup_report, {0, 5, 1, 1}}, -1},
        {"Enter takes the selection, not the row", {setup_report, {0, 5}, {0x0D, 9}}, 3},
        {"Esc", {setup_report, {0, 5}, {0x1B, 9, 0, 1}}, -1},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(run(100, c.reports), c.returned);
        EXPECT_STREQ(result_, c.returned >= 0 ? table_.lines[c.returned] : "");
        for (std::int16_t word : ScriptedMouse::words) EXPECT_EQ(word, 8);
        EXPECT_EQ(saved_mouse_word, 0x1234);
        for (int row = 0; row <= 23; ++row) {
            EXPECT_TRUE(final_.blanks(row, 40, 79) && final_.attrs_are(row, 40, 79, 0x03)) << row;
        }
    }
}

TEST_F(MouseListTest, KeysOnlyPlaceThePointerAgain) {
    const std::int16_t others[] = {'a', '5', 0x5300, 0x5200, 0x4900, 0x5100, 0x4700};
    std::vector<Report> reports{setup_report, {0, 5}};
    for (std::int16_t key : others) reports.push_back({key, 5});
    reports.push_back({0x0D, 5});
    EXPECT_EQ(run(100, reports), 3);
    std::vector<std::string> expected{"poll", "poll"};
    for (std::size_t i = 0; i < std::size(others); ++i) {
        expected.push_back("position 5 59");
        expected.push_back("poll");
    }
    EXPECT_EQ(loop_calls(), expected);
}

TEST_F(MouseListTest, UpAndDownMoveThePointerWithinTheFrame) {
    EXPECT_EQ(run(100, {setup_report, {down, 5}, {up, 5}, {0x0D, 4}}), 2);
    EXPECT_EQ(loop_calls(),
              (std::vector<std::string>{"poll", "position 6 59", "poll", "position 4 59", "poll"}));
    EXPECT_EQ(view_of(shot(2)), (View{0, 4}));
    EXPECT_EQ(view_of(shot(3)), (View{0, 2}));

    // Up on the upper frame keeps the pointer there, so the list scrolls by
    // the one row that the pointer stands for.
    last_selection = 50;
    EXPECT_EQ(run(100, {setup_report, {up, 1}, {0x0D, 2}}), 40);
    EXPECT_EQ(loop_calls(),
              (std::vector<std::string>{"poll", "position 1 59", "position 2 59", "poll"}));
    EXPECT_EQ(view_of(shot(2)), (View{40, 40}));
}

TEST_F(MouseListTest, RunFileListTakesTheMouseListWhileHasMouseIsSet) {
    ScriptedMouse::reports = {setup_report, {0, 4, 0, 1}};
    ScriptedMouse::next = 0;
    ScriptedMouse::calls.clear();
    has_mouse = 1;
    const LineTable table = LineTable::numbered(10);
    EXPECT_EQ(run_file_list(40, 1, 40, 21, table.lines, table.count, result_), 2);
    EXPECT_EQ(ScriptedMouse::calls.at(0), "columns 41 78");

    // And pick_file treats its result as the keyboard list's.
    TempFolder folder;
    folder.add("A.LBL");
    folder.add("B.LBL");
    ScriptedMouse::reports = {setup_report, {0, 3, 0, 1}};
    ScriptedMouse::next = 0;
    char name[PICK_RESULT_SIZE];
    EXPECT_EQ(pick_file((folder / "*.lbl").c_str(), name), 1);
    EXPECT_EQ(name, folder / "B.LBL");
    EXPECT_EQ(last_selection, 1);
    ScriptedMouse::reports = {setup_report, {0, 3, 1, 0}};
    ScriptedMouse::next = 0;
    EXPECT_EQ(pick_file((folder / "*.lbl").c_str(), name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(last_selection, 0);
}

TEST(SilentMouseService, DoesNothing) {
    std::int16_t cancel = 5, choose = 6, row = 7, column = 8;
    EXPECT_EQ(silent_mouse_service.poll_mouse(cancel, choose, row, column), 0);
    EXPECT_EQ((std::vector<int>{cancel, choose, row, column}), (std::vector<int>{5, 6, 7, 8}));
    silent_mouse_service.set_mouse_position(1, 2);
    silent_mouse_service.set_mouse_column_range(1, 2);
    silent_mouse_service.set_mouse_row_range(1, 2);
    silent_mouse_service.spare_operation();
    EXPECT_EQ(mouse_service, &silent_mouse_service);
    EXPECT_EQ(has_mouse, 0);
    EXPECT_EQ(saved_mouse_word, 0);
}

}  // namespace
