// The teletype listings by their exact console output, with scripted keys
// and a directory table filled by the test. Keys are PC codes: an extended
// key is 0x00 and its scan code (PgUp 0x49, PgDn 0x51); once the script is
// used up every read gives Esc.
#include "teletype_listings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "dir_table.h"
#include "keyboard.h"

namespace {

using namespace std::string_view_literals;

// This text has no newline of its own, because kExitLine opens with one. A test that wants the
// whole prompt joins the two.
constexpr const char* kOnePage = "There is only 1 page -- enter number.";
// Ends the prompt of both the one-page and the many-page form, so pages_of can use it to find
// where a printed page stops.
constexpr const char* kExitLine = "\nUse 'x' or 'Esc' to exit without choosing a file name.\n";

// 1988-11-30 23:59:58 in DOS packed form.
constexpr std::uint16_t kDate1988 = 0x117E;
// Packed time holds the hour in 5 bits, the minute in 6 and the seconds halved in 5: 0xBF7D is 23,
// 59 and 29, and 29 stands for 58 seconds.
constexpr std::uint16_t kTime2359 = 0xBF7D;

// The listings work on global tables and write to a global transcript, so the fixture resets that
// state around each test. Tests that loop over cases call SetUp again by hand, and must fill the
// tables after that call because it clears them.
class TeletypeListingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(dir_entries, 0, sizeof dir_entries);
        std::memset(sort_index, 0, sizeof sort_index);
        total_size = 0;
        empty_file_count = 0;
        out_.clear();
        // From here on console output is collected in out_, which the tests compare byte for byte.
        console_transcript = &out_;
    }
    void TearDown() override {
        // out_ is destroyed with the fixture, so the global pointer must let go of it first.
        console_transcript = nullptr;
        // A new script replaces what is left of the old one, so unread keys do not leak into the
        // next test.
        script_keys("");
    }

    // An entry's real name and the 8.3 form it shows as.
    static void set_names(DirEntry& entry, const char* name, const char* short_name) {
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        std::snprintf(entry.short_name, sizeof entry.short_name, "%s", short_name);
    }
    // For a name that already fits 8.3, the real name and the shown form are the same.
    static void set_names(DirEntry& entry, const char* name) { set_names(entry, name, name); }

    // n entries listed in reverse of their numbers: display position k shows
    // entry n-1-k, named after its listing number (position 0 is "N001.LBL"),
    // 1,500 bytes, written 1988-11-30 23:59:58. So choosing number k returns
    // entry n-k with the name N<k>.LBL.
    static void fill_reversed(int n) {
        // The reversal keeps a display position from passing for an entry index. With n = 30,
        // number 7 is position 6, which holds entry 23, so a listing that returned the position
        // would give 6 and fail.
        for (int k = 0; k < n; ++k) {
            DirEntry& entry = dir_entries[n - 1 - k];
            char name[SHORT_NAME_SIZE];
            // The remainder keeps the number to three digits, so the name always has eight
            // characters. Names are unique up to 999 entries.
            std::snprintf(name, sizeof name, "N%03u.LBL", static_cast<unsigned>(k + 1) % 1000);
            set_names(entry, name);
            entry.size = 1500;
            entry.date = kDate1988;
            entry.time = kTime2359;
            sort_index[k] = static_cast<std::int16_t>(n - 1 - k);
        }
    }

    std::string out_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round looks for the next newline from start, and the loop ends when there is none left.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    // The rest after the last newline is added even when it is empty: "a\n" gives "a" and "". The
    // two-column tests rely on this, since their summary line has no newline and comes out as the
    // last element.
    lines.push_back(text.substr(start));
    return lines;
}

// The listing numbers printed on one line, checked against the names that
// fill_reversed gave ("  23 N023     LBL  " gives 23).
std::vector<int> numbers_on(const std::string& line) {
    // An item is a number, one space, N with three digits, and a space. Sizes, dates and times in
    // the two-column listing do not match, as no " N" follows them, so the same helper reads both
    // listings.
    static const std::regex item(R"((\d+) N(\d{3}) )");
    std::vector<int> numbers;
    for (std::sregex_iterator it(line.begin(), line.end(), item), end; it != end; ++it) {
        // A mismatch means that a number was printed beside another entry's name. The line is
        // added to the failure message and the scan goes on.
        EXPECT_EQ(std::stoi((*it)[1]), std::stoi((*it)[2])) << line;
        numbers.push_back(std::stoi((*it)[1]));
    }
    return numbers;
}

// The numbers of each listing row, up to (not including) the first line without items.
std::vector<std::vector<int>> rows_from(const std::vector<std::string>& lines, std::size_t first) {
    std::vector<std::vector<int>> rows;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::vector<int> numbers = numbers_on(lines[i]);
        // The prompt, the summary and the blank line after a page wait all have no items, so any
        // of them ends the block of rows.
        if (numbers.empty()) break;
        rows.push_back(numbers);
    }
    return rows;
}

// The pages that list_pages_text printed, one text per prompt, each with the
// echo of the keys typed at its prompt.
std::vector<std::string> pages_of(const std::string& out) {
    std::vector<std::string> pages;
    std::size_t start = 0;
    // The loop has no step of its own; the body moves start past the page just cut off. Output
    // after the last prompt is not returned, so tests that need the final echo take it from the
    // raw text.
    for (std::size_t end; (end = out.find(kExitLine, start)) != std::string::npos;) {
        end += std::strlen(kExitLine);
        // The cut falls right after the prompt, so what was typed at one prompt stands at the
        // start of the next page. After "65537" and Enter, the following page begins with
        // "65537\n".
        pages.push_back(out.substr(start, end - start));
        start = end;
    }
    return pages;
}

// The first listing number on a page (after the echo that opens it).
int first_number(const std::string& page) {
    for (const std::string& line : lines_of(page)) {
        const std::vector<int> numbers = numbers_on(line);
        // An echo such as "0\n" has no item and is passed over. An echo without a newline shares
        // the line with the first item, and the pattern still finds that item.
        if (!numbers.empty()) return numbers.front();
    }
    // Listing numbers start at 1, so 0 can only mean a page without items.
    return 0;
}

// Paged listing ------------------------------------------------------------

TEST_F(TeletypeListingsTest, PagedListingShowsShortFormsAndChoosesTheRealName) {
    set_names(dir_entries[0], "ALPHA.LBL");
    set_names(dir_entries[1], "B");
    set_names(dir_entries[2], "GAMMA.IMG");
    set_names(dir_entries[3], "planet surface map.label", "PLANET~1.LAB");
    // Positions 0 to 3 show entries 2, 0, 1 and 3, so the expected rows run GAMMA, ALPHA, B,
    // PLANET~1.
    sort_index[0] = 2;
    sort_index[1] = 0;
    sort_index[2] = 1;
    sort_index[3] = 3;
    script_keys("4\r");
    char chosen[sizeof(DirEntry::name)] = "untouched";

    // Number 4 is position 3, which holds entry 3. The row shows the short form, but the buffer
    // receives the long real name.
    EXPECT_EQ(list_pages_text(4, chosen), 3);

    EXPECT_STREQ(chosen, "planet surface map.label");
    EXPECT_EQ(out_,
              "   1 GAMMA    IMG  \n"
              "   2 ALPHA    LBL  \n"
              "   3 B        "
              "   "
              "  \n"
              "   4 PLANET~1 LAB  \n"
              "There is only 1 page -- enter number.\n"
              "Use 'x' or 'Esc' to exit without choosing a file name.\n"
              "4\n");
}

TEST_F(TeletypeListingsTest, PagedListingFillsEachColumnBeforeTheNext) {
    fill_reversed(30);
    script_keys("\x1b");
    // The marker text shows whether the buffer was written: after Esc it must still be there.
    char chosen[sizeof(DirEntry::name)] = "untouched";

    EXPECT_EQ(list_pages_text(30, chosen), -1);

    // clang-format off
    const std::vector<std::vector<int>> expected = {
        {1, 23}, {2, 24}, {3, 25}, {4, 26}, {5, 27}, {6, 28}, {7, 29}, {8, 30},
        {9}, {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}, {20}, {21}, {22}};
    // clang-format on
    const std::vector<std::string> lines = lines_of(out_);
    // A column holds 22 rows, so row r shows r + 1 and, where it exists, r + 23. With 30 entries
    // the second column has 8 items and ends at row 8.
    EXPECT_EQ(rows_from(lines, 0), expected);
    EXPECT_EQ(lines[0],
              "   1 N001     LBL  "
              "  23 N023     LBL  ");
    EXPECT_EQ(out_.substr(out_.find("There")), std::string(kOnePage) + kExitLine + "\n");
    EXPECT_STREQ(chosen, "untouched");
}

TEST_F(TeletypeListingsTest, EightyEightEntriesMakeOnePageAndEightyNineTwo) {
    // 88 is 4 columns of 22 rows, the most that one page holds; entry 89 is the first to need a
    // second page.
    fill_reversed(88);
    script_keys("x");
    char chosen[sizeof(DirEntry::name)] = "";
    EXPECT_EQ(list_pages_text(88, chosen), -1);
    std::vector<std::vector<int>> rows = rows_from(lines_of(out_), 0);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.front(), (std::vector<int>{1, 23, 45, 67}));
    EXPECT_EQ(rows.back(), (std::vector<int>{22, 44, 66, 88}));
    EXPECT_NE(out_.find(std::string("\n") + kOnePage + kExitLine), std::string::npos);

    out_.clear();
    fill_reversed(89);
    // The sv suffix keeps the length of the literal. As a plain C string the script would end at
    // its leading zero byte and PgDn would be lost.
    script_keys("\x00\x51"sv);  // PgDn, then Esc
    EXPECT_EQ(list_pages_text(89, chosen), -1);
    const std::vector<std::string> pages = pages_of(out_);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("\nThere are 2 pages -- enter number or PgUp, PgDn, '+' or '-' to "
                            "change pages.\n"),
              std::string::npos);
    // PgDn echoes nothing, so the second page can be compared whole: its first character already
    // belongs to item 89.
    EXPECT_EQ(pages[1],
              "  89 N089     LBL  \n"
              "There are 2 pages -- enter number or PgUp, PgDn, '+' or '-' to change pages." +
                  std::string(kExitLine));
}

TEST_F(TeletypeListingsTest, PageKeysStopAtTheFirstAndLastPage) {
    fill_reversed(200);  // pages start at 1, 89 and 177
    script_keys(
        "+"
        "+"
        "+"   // already on the last page
        "\r"  // Enter alone: next page, still the last
        "-"
        "\x00\x49"  // PgUp
        "\x00\x49"  // already on the first page
        "\x00\x51"  // PgDn
        "\r"
        "150\r"sv);  // a number from another page
    char chosen[sizeof(DirEntry::name)] = "";

    // Numbers count through the whole listing, not the page in view: 150 is accepted while 177 to
    // 200 are shown, and gives entry 200 - 150 = 50.
    EXPECT_EQ(list_pages_text(200, chosen), 50);

    EXPECT_STREQ(chosen, "N150.LBL");
    const std::vector<std::string> pages = pages_of(out_);
    std::vector<int> firsts;
    for (const std::string& page : pages) firsts.push_back(first_number(page));
    // One value for the opening page and one for each of the nine page keys. A key that cannot
    // move still prints the page again, hence 177 three times and 1 twice.
    EXPECT_EQ(firsts, (std::vector<int>{1, 89, 177, 177, 177, 89, 1, 1, 89, 177}));
    // The last page has 200 - 176 = 24 items: a full column of 22 and two more, so rows 0 and 1
    // have a pair and row 2 stands alone.
    const std::vector<std::vector<int>> last_page = rows_from(lines_of(pages[2]), 0);
    ASSERT_EQ(last_page.size(), 22u);
    EXPECT_EQ(last_page[0], (std::vector<int>{177, 199}));
    EXPECT_EQ(last_page[2], (std::vector<int>{179}));
    EXPECT_NE(pages[0].find("There are 3 pages"), std::string::npos);
}

TEST_F(TeletypeListingsTest, PageCommandsReturnTheirNegatedKeyCodes) {
    // Results from 0 up are typed numbers. Commands are negative: '+' is 43, '-' is 45, and PgUp
    // and PgDn give their scan codes 73 and 81. Enter alone equals '+' but echoes a line end, and
    // x and Esc share -1.
    const struct {
        std::string_view keys;
        std::int16_t result;
        const char* echo;
    } cases[] = {
        {"x"sv, -1, "\n"},
        {"\x1b"sv, -1, "\n"},
        {"+"sv, -43, ""},
        {"\r"sv, -43, "\n"},
        {"-"sv, -45, ""},
        {"\x00\x49"sv, -73, ""},  // PgUp
        {"\x00\x51"sv, -81, ""},  // PgDn
        {"\x00\x50"
         "-"sv,
         -45, ""},  // Down is ignored
        {"42\r"sv, 42, "42\n"},
        {"0\r"sv, 0, "0\n"},
        {"9+"sv, -43, "9"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the control bytes, so a failing case can be told from its trace.
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        SetUp();
        script_keys(c.keys);

        EXPECT_EQ(read_page_command(), c.result);

        EXPECT_EQ(out_, c.echo);
    }
}

// What the user types at the prompt of a one-page listing of 30 entries. In
// `after`, '@' stands for the whole page and its prompt printed again.
struct NumberEntryCase {
    const char* name;
    std::string_view keys;
    std::int16_t result;
    const char* chosen;
    std::string after;  // what follows the first prompt
};

TEST_F(TeletypeListingsTest, NumberEntryEchoesDigitsAndBackspace) {
    // Literals are split after some scan codes because a hex escape takes in all hex digits that
    // follow: "\x3b" and "2" written as one would be a single escape.
    const NumberEntryCase cases[] = {
        {"a number", "7\r"sv, 23, "N007.LBL", "7\n"},
        {"the last number", "30\r"sv, 0, "N030.LBL", "30\n"},
        {"leading zeros", "007\r"sv, 23, "N007.LBL", "007\n"},
        {"backspace drops the last digit", "12\b\r"sv, 29, "N001.LBL", "12\b\n"},
        {"backspace with no digit is still echoed", "\b\b5\r"sv, 25, "N005.LBL", "\b\b5\n"},
        {"digits after a backspace", "3\b24\r"sv, 6, "N024.LBL", "3\b24\n"},
        {"other keys are ignored without echo",
         "Xa q"
         "\x00\x3b"  // F1
         "2"
         "\x00\x48"  // Up
         "\x00\x47"  // Home
         "6\r"sv,
         4, "N026.LBL", "26\n"},
        {"x leaves", "x"sv, -1, "untouched", "\n"},
        {"Esc leaves with digits typed", "12\x1b"sv, -1, "untouched", "12\n"},
        {"0 shows the page again", "0\r\x1b"sv, -1, "untouched", "0\n@\n"},
        {"a number above the count shows the page again", "31\r5\r"sv, 25, "N005.LBL", "31\n@5\n"},
        {"plus drops the digits and the page follows the echo", "5+\x1b"sv, -1, "untouched",
         "5@\n"},
        {"minus drops the digits too", "4-1\r"sv, 29, "N001.LBL", "4@1\n"},
    };
    for (const NumberEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fill_reversed(30);
        script_keys(c.keys);
        char chosen[sizeof(DirEntry::name)] = "untouched";

        EXPECT_EQ(list_pages_text(30, chosen), c.result);

        EXPECT_STREQ(chosen, c.chosen);
        // at(0) throws if no prompt was printed, which fails the test instead of reading past an
        // empty vector.
        const std::string first = pages_of(out_).at(0);
        std::string after = c.after;
        // The page holds no '@' itself, so every replacement leaves one fewer and the loop ends.
        // "0\n@\n" becomes the echo, the page again, and the line end that Esc echoes.
        for (std::size_t at; (at = after.find('@')) != std::string::npos;) {
            after.replace(at, 1, first);
        }
        EXPECT_EQ(out_.substr(first.size()), after);
    }
}

TEST_F(TeletypeListingsTest, HugeNumbersNeverWrapOntoAnEntryAndAFullBufferIgnoresDigits) {
    fill_reversed(30);
    const std::string ninety_nine_ones(99, '1');
    const std::string ninety_seven_backspaces(97, '\b');
    // 65537 would be 1 in 16 bits. 99 digits fill the buffer; the "2" after
    // them is ignored, so 97 backspaces leave "11".
    script_keys(
        "65537\r"
        "99999999999999999999\r" +
        ninety_nine_ones + "2" + ninety_seven_backspaces + "\r");
    char chosen[sizeof(DirEntry::name)] = "untouched";

    // Were the "2" stored, 97 backspaces would leave "111", which is above 30 and would print the
    // page again. With "11" left, the result is 30 - 11 = 19.
    EXPECT_EQ(list_pages_text(30, chosen), 19);

    EXPECT_STREQ(chosen, "N011.LBL");
    const std::vector<std::string> pages = pages_of(out_);
    // The opening page and one more for each of the two rejected numbers.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].substr(0, 6), "65537\n");
    EXPECT_EQ(pages[2].substr(0, 21), "99999999999999999999\n");
    EXPECT_EQ(out_.substr(pages[0].size() + pages[1].size() + pages[2].size()),
              ninety_nine_ones + ninety_seven_backspaces + "\n");
}

TEST_F(TeletypeListingsTest, PagedListingOfNoEntriesLeavesOnlyByXOrEsc) {
    script_keys(
        "+"
        "\x00\x51"
        "-"
        "1\r"
        "0\r"
        "\r"
        "x"sv);
    char chosen[sizeof(DirEntry::name)] = "untouched";

    EXPECT_EQ(list_pages_text(0, chosen), -1);

    const std::string prompt = std::string(kOnePage) + kExitLine;
    // With no rows a page is its prompt alone. The first four are the opening one and those after
    // '+', PgDn and '-', which echo nothing; then 1, 0 and a bare Enter each bring another after
    // their echo.
    EXPECT_EQ(out_, prompt + prompt + prompt + prompt + "1\n" + prompt + "0\n" + prompt + "\n" +
                        prompt + "\n");
    EXPECT_STREQ(chosen, "untouched");
}

// Two-column listing ---------------------------------------------------------

TEST_F(TeletypeListingsTest, TwoColumnItemsShowSizeDateAndTime) {
    fill_reversed(24);
    DirEntry& first = dir_entries[sort_index[0]];
    set_names(first, "ALPHA.LBL");
    first.size = 1234;
    first.date = 0x2669;  // 1999-03-09
    first.time = 0x70FD;  // 14:07:59
    // Position 23 is the first of the right-hand column, so this entry shares the top row with
    // number 1.
    DirEntry& right = dir_entries[sort_index[23]];
    set_names(right, "B");
    right.size = 12345678;
    right.date = 0x5981;     // 2024-12-01
    right.time = 0x40A0;     // 08:05:00
    total_size = 123456789;  // as the scan left it, not recomputed

    list_two_columns(24);

    const std::vector<std::string> lines = lines_of(out_);
    ASSERT_EQ(lines.size(), 24u);
    // The year is printed as years since 1900, so 1999 gives 99 and 2024 gives 124, which makes
    // the date one character wider. Seconds are not shown.
    EXPECT_EQ(lines[0],
              // number, name and extension fields; size, date, time
              "  1 ALPHA    LBL"
              "   1234  3/09/99 "
              "1407  "
              " 24 B           "
              "12345678 12/01/124 "
              "0805");
    EXPECT_EQ(lines[1], "  2 N002     LBL   1500 11/30/88 2359  ");
    EXPECT_EQ(lines[22], " 23 N023     LBL   1500 11/30/88 2359  ");
    // The sizes in the table add up to 12,379,912, so the printed total can only come from
    // total_size.
    EXPECT_EQ(lines[23], "There are 24 files.  Total size = 123456789  ");
}

TEST_F(TeletypeListingsTest, TwoColumnPagesWaitForAKeyAfterEachFullPage) {
    struct Case {
        int n;
        std::size_t waits;
    };
    // A page is 2 columns of 23, and the wait follows a full page even when nothing comes after
    // it: 46 entries wait once, 45 not at all.
    for (const Case c : {Case{0, 0}, Case{45, 0}, Case{46, 1}, Case{47, 1}, Case{92, 2}}) {
        SCOPED_TRACE(c.n);
        SetUp();
        fill_reversed(c.n);
        total_size = 1500 * c.n;
        // The keys all differ, so the next one read tells how many the waits took: after 92
        // entries 'a' and 'b' are gone and 'c' comes.
        script_keys("abcd");

        list_two_columns(static_cast<std::int16_t>(c.n));

        EXPECT_EQ(read_key(), "abcd"[c.waits]);  // the keys the waits took
        const std::vector<std::string> lines = lines_of(out_);
        std::size_t line = 0;
        for (int page_start = 0; page_start < c.n; page_start += 46) {
            const int on_page = std::min(46, c.n - page_start);
            const std::vector<std::vector<int>> rows = rows_from(lines, line);
            // A failed count stops the test here, before the rows are compared one by one.
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::min(23, on_page)));
            for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
                std::vector<int> expected = {page_start + r + 1};
                // The right-hand item is 23 further on and is missing once the page runs out. For
                // 47 entries the second page is the single row {47}.
                if (r + 23 < on_page) expected.push_back(page_start + r + 24);
                EXPECT_EQ(rows[r], expected) << "row " << r;
            }
            line += rows.size();
            if (on_page == 46) {
                EXPECT_EQ(lines.at(line++), "") << "the line after a wait";
            }
        }
        ASSERT_EQ(lines.size(), line + 1);
        EXPECT_EQ(lines[line], "There are " + std::to_string(c.n) +
                                   " files.  Total size = " + std::to_string(1500 * c.n) + "  ");
    }
}

TEST_F(TeletypeListingsTest, ExtendedKeyAtAPageWaitEndsTheNextWaitWithItsScanCode) {
    fill_reversed(92);
    script_keys(
        "\x00\x51"
        "Z"sv);  // PgDn at the first wait

    // 92 entries make two waits, and each takes one code: the first gets the 0 of PgDn, the second
    // its scan code 0x51. Z is therefore still unread.
    list_two_columns(92);

    EXPECT_EQ(read_key(), 'Z');
}

TEST_F(TeletypeListingsTest, SummaryNamesEmptyFilesOnlyWhenThereAreAny) {
    const struct {
        std::int16_t empty_files;
        const char* summary;
    } cases[] = {
        {0, "There are 2 files.  Total size = 3000  "},
        {1, "There are 2 files.  Total size = 3000  1 files are empty."},
        {3, "There are 2 files.  Total size = 3000  3 files are empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        SetUp();
        fill_reversed(2);
        total_size = 3000;
        // The count is set apart from the entries, which all have 1,500 bytes, so the summary must
        // take it from this variable and not from the sizes.
        empty_file_count = c.empty_files;

        list_two_columns(2);

        EXPECT_EQ(lines_of(out_).back(), c.summary);
    }
}

}  // namespace
