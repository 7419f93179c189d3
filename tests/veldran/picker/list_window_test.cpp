// The keyboard list windows, driven by keys against the screen model: the
// box and its shrinking, the bar and the page keys, the typed prefix, the
// erase when leaving, and where the list with caller-given colours differs.
#include "list_window.h"

#include <gtest/gtest.h>

#include <string>

#include "file_picker.h"
#include "screen_probe.h"

namespace {

constexpr std::uint8_t untouched = 0x5A;  // the attribute the screen starts with
constexpr const char* help_shown = "  'Esc'=Quit  'Enter'=Choose file     ";  // 38 of 46

class KeyListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_screen(untouched);
        last_selection = 0;
    }
    void TearDown() override {
        WatchedKeys::stop();
        last_selection = 0;
    }

    std::int16_t run(const LineTable& table, const std::string& keys) {
        WatchedKeys::start(keys);
        const std::int16_t returned =
            file_list_keys(40, 1, 40, 21, table.lines, table.count, result_);
        final_ = Shot::now();
        return returned;
    }
    std::int16_t run_custom(const LineTable& table, const std::string& keys) {
        WatchedKeys::start(keys);
        const std::int16_t returned = file_list_custom(40, 1, 40, 21, table.lines, table.count,
                                                       result_, 0x21, 0x32, 0x43, 0x54, 0x65);
        final_ = Shot::now();
        return returned;
    }
    // The screen as the list asked for key k (0: right after the setup).
    static const Shot& shot(std::size_t k) { return WatchedKeys::shots.at(k); }

    static LineTable alpha_beta_gamma() {
        LineTable t;
        t.add("ALPHA");
        t.add("BETA");
        t.add("GAMMA");
        return t;
    }

    char result_[LIST_LINE_WIDTH] = "not yet";
    Shot final_;
};

TEST_F(KeyListTest, BoxShrinksToShortLists) {
    struct GeometryCase {
        int count;
        int bottom;  // the lower frame; search line below it, help line below that
    };
    constexpr GeometryCase cases[] = {{1, 3}, {5, 7}, {18, 20}, {19, 21}, {100, 21}};
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.count);
        SetUp();
        const LineTable table = LineTable::numbered(c.count);
        EXPECT_EQ(run(table, kEsc), -1);
        const Shot& s = shot(0);
        const int b = c.bottom;

        EXPECT_EQ(s.ch(40, 1), 0xC9);
        EXPECT_EQ(s.ch(79, 1), 0xBB);
        EXPECT_EQ(s.ch(40, b), 0xC8);
        EXPECT_EQ(s.ch(79, b), 0xBC);
        EXPECT_EQ(s.ch(60, b), 0xCD);
        EXPECT_EQ(s.ch(79, b - 1), 0xBA);
        EXPECT_TRUE(s.attrs_are(1, 40, 79, 0x71));
        EXPECT_TRUE(s.attrs_are(b, 40, 79, 0x71));
        for (int row = 2; row < b; ++row) {
            EXPECT_EQ(s.text(row, 41, 77), table.lines[row - 2]);
            EXPECT_TRUE(s.attrs_are(row, 41, 77, row == 2 ? 0x1F : 0x70)) << row;
            EXPECT_EQ(s.attr(78, row), 0x70);  // after the 37 characters of the line
        }
        // The search line waits in the box background; the help line shows
        // 38 characters between two background cells.
        EXPECT_TRUE(s.blanks(b + 1, 40, 79) && s.attrs_are(b + 1, 40, 79, 0x70));
        EXPECT_EQ(s.text(b + 2, 41, 78), help_shown);
        EXPECT_TRUE(s.attrs_are(b + 2, 41, 78, 0x47));
        EXPECT_EQ(s.attr(40, b + 2), 0x70);
        EXPECT_EQ(s.attr(79, b + 2), 0x70);
        // The first clear: one column left of the box and one row below it.
        for (int row = 2; row <= b + 3; ++row) EXPECT_EQ(s.attr(39, row), 0x07) << row;
        EXPECT_TRUE(s.attrs_are(b + 3, 39, 78, 0x07));
        EXPECT_EQ(s.attr(79, b + 3), untouched);
        EXPECT_TRUE(s.attrs_are(0, 0, 79, untouched));
        EXPECT_EQ(s.attr(39, 1), untouched);

        // Leaving erases rows 0 to the help line, columns 40 to 79.
        for (int row = 0; row <= b + 2; ++row) {
            EXPECT_TRUE(final_.blanks(row, 40, 79) && final_.attrs_are(row, 40, 79, 0x03)) << row;
        }
        EXPECT_TRUE(final_.attrs_are(b + 3, 39, 78, 0x07));
        EXPECT_EQ(final_.attr(39, 2), 0x07);
        EXPECT_STREQ(result_, "");
    }
}

TEST_F(KeyListTest, OneLineStaysSelected) {
    const LineTable table = LineTable::numbered(1);
    EXPECT_EQ(run(table, kDown + kUp + kPageDown + kPageUp + kHome + kEnd + kEnter), 0);
    EXPECT_STREQ(result_, table.lines[0]);
    for (const Shot& s : WatchedKeys::shots) EXPECT_EQ(s.attr(41, 2), 0x1F);
}

TEST_F(KeyListTest, NineteenLinesFillTheBox) {
    const LineTable table = LineTable::numbered(19);
    EXPECT_EQ(run(table, kPageDown + kPageDown + kEnter), 18);
    EXPECT_EQ(view_of(shot(2)), (View{0, 18}));
    EXPECT_EQ(view_of(shot(4)), (View{0, 18}));
}

// Each step: keys pressed, then the lines in view and the selected one.
struct Step {
    std::string keys;
    View view;
};

std::string keys_of(const std::vector<Step>& steps) {
    std::string keys;
    for (const Step& s : steps) keys += s.keys;
    return keys;
}

// After n bytes of keys the list shows its state in the shot of read n.
void expect_steps(const std::vector<Step>& steps, std::uint8_t bar_attr = 0x1F) {
    std::size_t bytes = 0;
    for (const Step& step : steps) {
        bytes += step.keys.size();
        SCOPED_TRACE(bytes);
        EXPECT_EQ(view_of(WatchedKeys::shots.at(bytes), bar_attr), step.view);
    }
}

TEST_F(KeyListTest, PageKeysMoveTheBarFirstThenPage) {
    const std::vector<Step> steps = {
        {kPageDown, {0, 18}},  {kPageDown, {19, 37}}, {kPageDown, {38, 56}}, {kPageDown, {57, 75}},
        {kPageDown, {76, 94}}, {kPageDown, {81, 99}}, {kPageDown, {81, 99}}, {kPageUp, {81, 81}},
        {kPageUp, {62, 62}},   {kPageUp, {43, 43}},   {kPageUp, {24, 24}},   {kPageUp, {5, 5}},
        {kPageUp, {0, 0}},     {kPageUp, {0, 0}},
    };
    EXPECT_EQ(run(LineTable::numbered(100), keys_of(steps) + kEnter), 0);
    expect_steps(steps);
}

TEST_F(KeyListTest, ArrowsScrollOneRowAtTheEdges) {
    const std::vector<Step> steps = {
        {repeat(kDown, 18), {0, 18}},
        {kDown, {1, 19}},
        {kDown, {2, 20}},
        {repeat(kUp, 18), {2, 2}},
        {kUp, {1, 1}},
        {kUp, {0, 0}},
        {kUp, {0, 0}},
        {kEnd, {81, 99}},
        {kDown, {81, 99}},
    };
    EXPECT_EQ(run(LineTable::numbered(100), keys_of(steps) + kEnter), 99);
    expect_steps(steps);
    // The row that a scroll frees is filled by the highlight; the cell after
    // the 37 characters of the line stays in the box background.
    const Shot& scrolled = WatchedKeys::shots.at(19 * 2);
    EXPECT_EQ(scrolled.attr(78, 20), 0x70);
    EXPECT_EQ(scrolled.ch(78, 20), ' ');
    // The same for the row that a scroll down frees (after 20 Downs and 19 Ups).
    const Shot& scrolled_back = WatchedKeys::shots.at(39 * 2);
    EXPECT_EQ(view_of(scrolled_back), (View{1, 1}));
    EXPECT_EQ(scrolled_back.attr(78, 2), 0x70);
    EXPECT_EQ(scrolled_back.ch(78, 2), ' ');
}

TEST_F(KeyListTest, HomeAndEndPageOnlyWhenNeeded) {
    const std::vector<Step> steps = {
        {kEnd, {81, 99}},           {kEnd, {81, 99}}, {kHome, {0, 0}},
        {repeat(kDown, 3), {0, 3}}, {kHome, {0, 0}},  {kEnd, {81, 99}},
        {repeat(kUp, 3), {81, 96}}, {kEnd, {81, 99}}, {kHome, {0, 0}},
    };
    EXPECT_EQ(run(LineTable::numbered(100), keys_of(steps) + kDelete), 0);
    expect_steps(steps);
}

TEST_F(KeyListTest, OpensCentredOnTheStartEntry) {
    struct StartCase {
        std::int16_t start;
        View view;
    };
    constexpr StartCase cases[] = {
        {50, {41, 50}}, {95, {81, 95}}, {10, {1, 10}},
        {9, {0, 9}},    {99, {81, 99}}, {150, {81, 99}},  // beyond the list: the last line
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.start);
        last_selection = c.start;
        run(LineTable::numbered(100), kEsc);
        EXPECT_EQ(view_of(shot(0)), c.view);
    }
}

TEST_F(KeyListTest, ChoosingKeysReturnTheLine) {
    struct ChoiceCase {
        const char* name;
        std::string keys;
        std::int16_t returned;
    };
    const ChoiceCase cases[] = {
        {"Enter", kDown + kEnter, 1},
        {"Del", kDown + kDelete, 1},
        {"Ins", kDown + kDown + kInsert, 2},
        {"other extended keys do nothing", kF1 + kEnter, 0},
        {"ignored bytes while browsing", std::string(" .!\x01\t\b\x7f\x80\xc3\xbf") + kEnter, 0},
        {"Esc", kDown + kEsc, -1},
    };
    const LineTable table = alpha_beta_gamma();
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(table, c.keys), c.returned);
        EXPECT_STREQ(result_, c.returned >= 0 ? table.lines[c.returned] : "");
        EXPECT_EQ(WatchedKeys::shots.size(), c.keys.size());  // it ended on the last key
        // None of them started a search.
        for (const Shot& s : WatchedKeys::shots) EXPECT_TRUE(s.attrs_are(6, 40, 79, 0x70));
    }
}

TEST_F(KeyListTest, TypedPrefixFindsTheLine) {
    struct SearchCase {
        const char* name;
        std::string keys;
        std::int16_t returned;
    };
    const SearchCase cases[] = {
        {"a letter, ignoring case", "B" + kEnter + kEnter, 1},
        {"scan starts at the selection", "ba" + kEnter + kEnter, 1},
        {"the whole prefix", "gam" + kEnter + kEnter, 2},
        {"below every line", "0" + kEnter + kEnter, 0},
        {"above every line", "z" + kEnter + kEnter, 2},
        {"a typed blank matches the padding", "beta " + kEnter + kEnter, 1},
        {"a '.' never matches", "beta." + kEnter + kEnter, 1},
        {"Backspace to empty", "g" + kBackspace + kEnter + kEnter, 0},
        {"Backspace on empty", "g" + kBackspace + kBackspace + "b" + kEnter + kEnter, 1},
        {"an arrow ends the search without moving", "a" + kDown + kDown + kEnter, 1},
        {"other bytes are neither appended nor end the search",
         "g\x01\x7f\xc2\x80" + kBackspace + kEnter + kEnter, 0},
        {"Del chooses at once", "b" + kDelete, 1},
        {"Ins chooses at once", "g" + kInsert, 2},
        {"Esc leaves at once", "b" + kEsc, -1},
    };
    const LineTable table = alpha_beta_gamma();
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(table, c.keys), c.returned);
        EXPECT_STREQ(result_, c.returned >= 0 ? table.lines[c.returned] : "");
        // Every key was read and the list ended on the last one: a key that
        // ended the search early or failed to choose would leave one over
        // or ask for one more.
        EXPECT_EQ(WatchedKeys::shots.size(), c.keys.size());
    }
}

TEST_F(KeyListTest, SearchLineShowsThePrefixThenGoesDark) {
    run(alpha_beta_gamma(), "be" + kBackspace + kEnter + kEnter);
    // Reads: b, e, Backspace, Enter, Enter.
    EXPECT_EQ(shot(1).text(6, 40, 41), "b ");
    EXPECT_TRUE(shot(1).attrs_are(6, 40, 79, 0x0C));
    EXPECT_EQ(shot(2).text(6, 40, 42), "be ");
    EXPECT_EQ(shot(3).text(6, 40, 42), "b  ");
    EXPECT_TRUE(shot(3).attrs_are(6, 40, 79, 0x0C));
    EXPECT_TRUE(shot(4).blanks(6, 40, 79));
    EXPECT_TRUE(shot(4).attrs_are(6, 40, 79, 0x03));
    EXPECT_EQ(shot(4).attr(41, 3), 0x1F);  // BETA keeps the bar
    EXPECT_EQ(shot(4).attr(41, 2), 0x70);
}

TEST_F(KeyListTest, SearchCentresTheFoundLine) {
    run(LineTable::numbered(100), "f05" + kEnter + kEnter);
    EXPECT_EQ(view_of(shot(1)), (View{0, 0}));
    EXPECT_EQ(view_of(shot(3)), (View{41, 50}));
    // Backspace starts again from the top.
    run(LineTable::numbered(100), "f05" + kBackspace + kEnter);
    EXPECT_EQ(view_of(shot(4)), (View{0, 0}));
}

TEST_F(KeyListTest, PrefixKeepsAtMost99Characters) {
    // 120 characters typed, 99 kept: 98 Backspaces leave "g", 99 empty the prefix.
    struct LimitCase {
        int backspaces;
        std::int16_t returned;
    };
    constexpr LimitCase cases[] = {{98, 2}, {99, 0}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.backspaces);
        const std::string keys = "g" + std::string(119, 'z') + repeat(kBackspace, c.backspaces);
        EXPECT_EQ(run(alpha_beta_gamma(), keys + kEnter + kEnter), c.returned);
        EXPECT_EQ(shot(120).text(6, 40, 79), "g" + std::string(39, 'z'));  // 40 shown
    }
}

// ---- The list with caller-given colours: list 0x21, bar 0x32, frame 0x43,
// text 0x54, erase 0x65.

TEST_F(KeyListTest, CustomListPaintsWithItsOwnColours) {
    last_selection = 2;
    EXPECT_EQ(run_custom(alpha_beta_gamma(), "b" + kEnter + kEnter), 1);
    const Shot& s = shot(0);
    EXPECT_TRUE(s.attrs_are(2, 41, 77, 0x32));  // opens on line 0
    EXPECT_TRUE(s.attrs_are(3, 41, 78, 0x21));
    EXPECT_TRUE(s.attrs_are(1, 40, 79, 0x43));
    EXPECT_EQ(s.attr(40, 3), 0x43);
    EXPECT_EQ(s.text(7, 40, 70), "'Esc'=Quit  'Enter'=Choose file");
    EXPECT_TRUE(s.attrs_are(7, 40, 70, 0x54));
    EXPECT_TRUE(s.attrs_are(7, 71, 79, 0x21));
    EXPECT_TRUE(s.attrs_are(6, 40, 79, 0x21));
    // No clear around the box.
    for (int row = 0; row <= 8; ++row) EXPECT_EQ(s.attr(39, row), untouched) << row;
    EXPECT_TRUE(s.attrs_are(8, 40, 79, untouched));
    // The prefix in the text colour on a row of the list colour, and the row
    // back to the list colour when the search ends.
    EXPECT_EQ(shot(1).ch(40, 6), 'b');
    EXPECT_EQ(shot(1).attr(40, 6), 0x54);
    EXPECT_TRUE(shot(1).attrs_are(6, 41, 79, 0x21));
    EXPECT_TRUE(shot(2).blanks(6, 40, 79) && shot(2).attrs_are(6, 40, 79, 0x21));
    EXPECT_TRUE(shot(2).attrs_are(3, 41, 77, 0x32));
    for (int row = 0; row <= 7; ++row) EXPECT_TRUE(final_.attrs_are(row, 40, 79, 0x65)) << row;
    EXPECT_TRUE(final_.attrs_are(8, 40, 79, untouched));
    EXPECT_EQ(last_selection, 2);  // neither read nor written
}

TEST_F(KeyListTest, CustomListStartsSearchOnLettersOnly) {
    LineTable table;
    table.add("1ST");
    table.add("_UNDER");
    table.add("-DASH");
    table.add("LETTER");
    EXPECT_EQ(run_custom(table, "1_-" + kEnter), 0);
    for (const Shot& s : WatchedKeys::shots) EXPECT_TRUE(s.blanks(7, 40, 79));
    EXPECT_EQ(run_custom(table, "l" + kEnter + kEnter), 3);
    EXPECT_EQ(run(table, "_" + kEnter + kEnter), 1);  // the keyboard list searches
}

TEST_F(KeyListTest, CustomScanStopsAtTheFirstLineAbove) {
    // In name order AB.LBL comes first ('B' is below '_'); folded, "ab" is above "a_".
    LineTable table;
    table.add("AB");
    table.add("A_X");
    EXPECT_EQ(run_custom(table, "a_" + kDelete), 0);
    EXPECT_EQ(run(table, "a_" + kDelete), 1);
}

TEST_F(KeyListTest, CustomListSharesTheBrowsingMoves) {
    const std::vector<Step> steps = {
        {kPageDown, {0, 18}}, {kPageDown, {19, 37}},        {kEnd, {81, 99}},
        {kHome, {0, 0}},      {repeat(kDown, 19), {1, 19}},
    };
    EXPECT_EQ(run_custom(LineTable::numbered(100), keys_of(steps) + kEnter), 19);
    expect_steps(steps, 0x32);
    EXPECT_EQ(WatchedKeys::shots.back().attr(78, 20), 0x21);  // the freed row
}

}  // namespace
