// The directory table: what a scan stores and counts, the name order, the
// display line columns, the short forms of long names and the other orders.
#include "dir_table.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "keyboard.h"
#include "temp_folder.h"

namespace {

// Captures what the scan prints; keys come from a script.
class DirTableTest : public ::testing::Test {
  protected:
    // The transcript pointer is global and refers to a member of this fixture, so TearDown must
    // clear it before printed_ is destroyed.
    void SetUp() override { console_transcript = &printed_; }
    void TearDown() override { console_transcript = nullptr; }

    std::vector<std::string> lines(std::int16_t n) const {
        return std::vector<std::string>(list_lines, list_lines + n);
    }
    // Goes through sort_index, because the sorts reorder the index and leave dir_entries in scan
    // order.
    std::vector<std::string> short_names_in_order(std::int16_t n) const {
        std::vector<std::string> names;
        for (std::int16_t i = 0; i < n; ++i) names.push_back(dir_entries[sort_index[i]].short_name);
        return names;
    }

    TempFolder folder_;
    std::string printed_;
};

// "f" 12 ".lbl" -> "f12.lbl"
std::string numbered(const char* stem, int number, const char* tail) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", stem, number, tail);
    return name;
}

constexpr const char* table_full_warning =
    "\nWarning -- There are more than 300 files\n\nHIT ANY KEY TO CONTINUE.\n";

// -2 stands for nothing to list, whether no name matched or the matching files were all empty. The
// table counts as full, with -3 and the warning, as soon as the 300th non-empty file is stored; no
// 301st is needed.
TEST_F(DirTableTest, CountsAndTotals) {
    struct CountCase {
        const char* name;
        int non_empty;  // files of i + 1 bytes, i = 0, 1, ...
        int empty;
        std::int16_t result;
        const char* printed;
    };
    constexpr CountCase cases[] = {
        {"no match", 0, 0, -2, ""},
        {"only empty files", 0, 4, -2, ""},
        {"299", 299, 7, 299, ""},
        {"exactly 300", 300, 0, -3, table_full_warning},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.add("other.txt", 10);  // never matches *.lbl
        std::int64_t sum = 0;
        for (int i = 0; i < c.non_empty; ++i) {
            // Different sizes make the total show which files were added: 299 files give 299 * 300
            // / 2 = 44850 bytes, 300 give 45150.
            folder.add(numbered("f", i, ".lbl"), i + 1);
            sum += i + 1;
        }
        for (int i = 0; i < c.empty; ++i) folder.add(numbered("e", i, ".lbl"), 0);
        // The rows share one transcript, so the warning of one row must not be left for the next.
        printed_.clear();
        // The length is given because a string built from the literal alone would end at its first
        // byte, the zero.
        script_keys(std::string("\0\x51", 2));  // PgDn: 0, then its scan code

        EXPECT_EQ(build_file_lines((folder / "*.lbl").c_str()), c.result);
        EXPECT_EQ(printed_, c.printed);
        // The first two rows expect a sum of 0, and every row compares with its own files alone,
        // so each scan has to start its totals afresh.
        EXPECT_EQ(total_size, sum);
        EXPECT_EQ(empty_file_count, c.empty);
        // The warning waits for one key and reads only its first code.
        EXPECT_EQ(read_key(), c.non_empty == 300 ? 0x51 : 0);
    }
}

// The folder's own order, as readdir gives it, for the files after the 300th.
std::vector<std::string> read_order(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    while (const dirent* item = readdir(dir)) {
        // Leaves out ".", ".." and hidden names, as the search does. The name is copied into a
        // string because a later readdir may overwrite the entry.
        if (item->d_name[0] != '.') names.push_back(item->d_name);
    }
    closedir(dir);
    return names;
}

// The scan must stop at the 300th stored file, so later files count neither in the total nor among
// the empty ones. Which files come later depends on the folder, so the expected count is worked
// out from read_order.
TEST_F(DirTableTest, AFullTableTakesNothingMore) {
    // One non-empty file more than the table holds, and empty files that the
    // folder returns before and after the 300th.
    for (int i = 0; i < 301; ++i) folder_.add(numbered("f", i, ".lbl"), 5);
    for (int i = 0; i < 40; ++i) folder_.add(numbered("e", i, ".lbl"), 0);
    // Expected: every file up to the 300th non-empty one in folder order.
    int stored = 0;
    int empty_before_full = 0;
    for (const std::string& name : read_order(folder_.path())) {
        // Tested before the name is looked at, so that an empty file right after the 300th stored
        // one is no longer counted.
        if (stored == 300) break;
        if (name[0] == 'e') {
            ++empty_before_full;
        } else {
            ++stored;
        }
    }
    script_keys(" ");

    // scan_directory gives the number stored, 300, where build_file_lines turns a full table into
    // -3.
    EXPECT_EQ(scan_directory((folder_ / "*.lbl").c_str()), 300);
    // 300 files of 5 bytes; the 301st would make it 1505.
    EXPECT_EQ(total_size, 1500);
    EXPECT_EQ(empty_file_count, empty_before_full);
    // Checks the setup rather than the count: at least one empty file has to come after the 300th
    // stored one, or the test would say nothing about where the scan stops.
    EXPECT_LT(empty_file_count, 40);
    EXPECT_EQ(printed_, table_full_warning);
}

// A name part without a dot gets ".*" added. As a final ".*" also matches a name without
// extension, "image" finds both IMAGE.LBL and image, but not images.txt.
TEST_F(DirTableTest, PatternCompletion) {
    folder_.add("IMAGE.LBL");
    folder_.add("image");
    folder_.add("images.txt");
    struct PatternCase {
        std::string pattern;
        std::vector<std::string> shown;
    };
    const PatternCase cases[] = {
        {folder_ / "image", {"IMAGE    LBL", "image       "}},  // searched as image.*
        {folder_ / "*.lbl", {"IMAGE    LBL"}},
        {folder_ / "*.*", {"IMAGE    LBL", "image       ", "images   txt"}},
        {folder_ / "I*S.TXT", {"images   txt"}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::int16_t n = build_file_lines(c.pattern.c_str());
        // Stops on a wrong count, because the loop below uses n as the bound for c.shown as well.
        ASSERT_EQ(n, static_cast<std::int16_t>(c.shown.size()));
        // The first 12 columns are the name in 8, a blank and the extension in 3.
        for (std::int16_t i = 0; i < n; ++i) EXPECT_EQ(std::string(list_lines[i], 12), c.shown[i]);
    }
}

TEST_F(DirTableTest, AnEmptyPatternSearchesTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is kept here and set back at the end.
    // The check in between is an EXPECT, which lets the test run on to that line after a failure.
    const std::string here = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    folder_.add("README");
    folder_.add("a.b");
    EXPECT_EQ(build_file_lines(""), 2);
    std::filesystem::current_path(here);
}

// The working copy holds 100 bytes with the terminator, and an added ".*" has to fit too. A
// pattern that is too long stores nothing, although a.lbl would match it; it is not cut to fit.
TEST_F(DirTableTest, RefusesPatternsThatDoNotFitTheWorkingCopy) {
    folder_.add("a.lbl");
    // The folder part is 19 characters; '*' runs fill the pattern to its length.
    const std::string start = folder_.path() + "/";
    // The lengths in the table are counted from this 19, so a scratch path of another length would
    // move every limit.
    ASSERT_EQ(start.size(), 19u);
    struct LengthCase {
        std::string pattern;
        std::int16_t stored;
    };
    // A pattern with its own dot gets nothing added: 97 + 2 characters and the terminator fill the
    // 100 bytes, while 98 + 2 need 101.
    const LengthCase cases[] = {
        {start + std::string(97 - 19, '*'), 1},  // 97 + ".*" + terminator: 100 bytes
        {start + std::string(98 - 19, '*'), 0},
        {start + std::string(97 - 19, '*') + ".*", 1},  // 99 with its own '.'
        {start + std::string(98 - 19, '*') + ".*", 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.pattern.size());
        EXPECT_EQ(scan_directory(c.pattern.c_str()), c.stored);
    }
}

// The bytes that decide are '-' 0x2D, '.' 0x2E, '1' 0x31, 'B' 0x42, and 'a' 0x61 after all
// capitals. The dot takes part in the comparison.
TEST_F(DirTableTest, NameOrderIsByteOrderOfTheWholeName) {
    for (const char* name : {"AB.LBL", "A1.LBL", "A.LBL", "A-B.LBL", "a.LBL"}) folder_.add(name);
    const std::int16_t n = build_file_lines((folder_ / "*.lbl").c_str());
    ASSERT_EQ(n, 5);
    const std::vector<std::string> expected{"A-B.LBL", "A.LBL", "A1.LBL", "AB.LBL", "a.LBL"};
    EXPECT_EQ(short_names_in_order(n), expected);
    // Comparing the padded name fields would give another order: the blank after "A" is 0x20,
    // below '-', and would put A.LBL before A-B.LBL.
    EXPECT_EQ(std::string(list_lines[0], 9), "A-B      ");
    EXPECT_EQ(std::string(list_lines[1], 9), "A        ");
}

// The size has nine columns, right-aligned straight after the extension, so nine digits touch it
// and a tenth pushes the rest of the line to the right. Code that reads the line can't rely on
// fixed columns or on a blank before the size.
TEST_F(DirTableTest, DisplayLineColumns) {
    struct LineCase {
        const char* file;
        off_t size;
        std::time_t written;
        const char* line;
    };
    // The year is printed as years since 1900: 2024 has 44 in the DOS date, plus 80 gives 124. The
    // third digit makes the line one character longer, and 2107 gives 207.
    const LineCase cases[] = {
        {"IMAGE.LBL", 1234, local_time(1999, 3, 9, 14, 7, 59),
         //        1         2         3
         // 3456789012345678901234567890123456789
         "IMAGE    LBL     1234  3/09/99 1407  "},
        {"IMAGE.LBL", 1234, local_time(2024, 3, 9, 14, 7, 59),
         "IMAGE    LBL     1234  3/09/124 1407  "},
        {"NOEXT", 7, local_time(1985, 11, 30, 0, 5), "NOEXT               7 11/30/85 0005  "},
        {"BIG.LBL", 123456789, local_time(1999, 12, 1, 23, 59),
         "BIG      LBL123456789 12/01/99 2359  "},
        {"HUGE.LBL", 1000000000, local_time(2024, 1, 2, 3, 4),
         "HUGE     LBL1000000000  1/02/124 0304  "},
        {"X.Y", 2147483647, local_time(2107, 12, 31, 23, 59),
         "X        Y  2147483647 12/31/207 2359  "},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        folder.add(c.file, c.size, c.written);
        ASSERT_EQ(build_file_lines((folder / "*").c_str()), 1);
        EXPECT_STREQ(list_lines[0], c.line);
    }
}

// The fields are taken apart as they stand. With all bits set, the 4-bit month reads 15, the 5-bit
// day 31 and the year 127 + 80 = 207; the 5-bit hour reads 31 and the 6-bit minute 63. A zero date
// gives month 0 and day 0, so callers can't use the values as table indexes unchecked.
TEST(DosFields, DecodeWithoutRangeChecks) {
    std::int16_t month, day, year, hour, minute;
    decode_dos_date(0, month, day, year);
    EXPECT_EQ((std::vector<int>{month, day, year}), (std::vector<int>{0, 0, 80}));
    decode_dos_date(0xFFFF, month, day, year);
    EXPECT_EQ((std::vector<int>{month, day, year}), (std::vector<int>{15, 31, 207}));
    decode_dos_time(0, hour, minute);
    EXPECT_EQ((std::vector<int>{hour, minute}), (std::vector<int>{0, 0}));
    decode_dos_time(0xFFFF, hour, minute);
    EXPECT_EQ((std::vector<int>{hour, minute}), (std::vector<int>{31, 63}));
}

// The first dot parts name from extension, so "a.b.c" gives "a" and "b.c". Both fields are filled
// with blanks or cut to 8 and 3 characters, and control characters become '_' so that they can't
// disturb the display.
TEST(SplitNameExt, KeepsBothFieldsAtTheirWidth) {
    struct SplitCase {
        const char* name;
        const char* name_field;
        const char* ext_field;
    };
    constexpr SplitCase cases[] = {
        {"IMAGE.LBL", "IMAGE   ", "LBL"},
        {"A.B", "A       ", "B  "},
        {"README", "README  ", "   "},
        {"ABCDEFGH.XYZ", "ABCDEFGH", "XYZ"},
        {"longer_than_8.jpeg", "longer_t", "jpe"},
        {".profile", "        ", "pro"},
        {"a.b.c", "a       ", "b.c"},
        {"tab\there.x\ny", "tab_here", "x_y"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        char name_field[NAME_FIELD_SIZE];
        char ext_field[EXT_FIELD_SIZE];
        split_name_ext(c.name, name_field, ext_field);
        EXPECT_STREQ(name_field, c.name_field);
        EXPECT_STREQ(ext_field, c.ext_field);
    }
}

// A name that does not fit 8.3, or has blanks or control characters, gets up to six characters of
// its stem, '~' and a number. Here the last dot starts the extension and earlier ones become '_':
// dots.in.name turns into dots_i~1.nam. longna~1 is taken by a real file, so the two long names
// get 2 and 3.
TEST_F(DirTableTest, LongNamesShowAsNumberedShortForms) {
    folder_.add("longname_two.lbl");
    folder_.add("longname_one.lbl");
    folder_.add("longna~1.lbl");  // a real 8.3 name that a short form must not copy
    folder_.add("short.lbl");
    folder_.add("picture.jpeg");
    folder_.add("two words.lbl");
    folder_.add("dots.in.name");
    folder_.add("trail.");
    folder_.add("ctrl\x1b[2J.lbl");
    const std::int16_t n = build_file_lines((folder_ / "*").c_str());
    ASSERT_EQ(n, 9);
    // Display order is the order of the real names ('~' sorts after letters);
    // the numbers go to the long names in that order.
    const std::vector<std::string> expected{"ctrl_[~1.lbl", "dots_i~1.nam", "longna~2.lbl",
                                            "longna~3.lbl", "longna~1.lbl", "pictur~1.jpe",
                                            "short.lbl",    "trail~1",      "two_wo~1.lbl"};
    EXPECT_EQ(short_names_in_order(n), expected);
    // The entry keeps the real name byte for byte, even the control character, because the short
    // form would not open the file.
    EXPECT_STREQ(dir_entries[sort_index[0]].name, "ctrl\x1b[2J.lbl");
    EXPECT_STREQ(dir_entries[sort_index[2]].name, "longname_one.lbl");
    EXPECT_STREQ(dir_entries[sort_index[3]].name, "longname_two.lbl");
    EXPECT_EQ(std::string(list_lines[2], 12), "longna~2 lbl");
    // No control character may reach a display line. The cast keeps bytes from 0x80 up from
    // reading as negative where char is signed.
    for (std::int16_t i = 0; i < n; ++i) {
        for (const char* p = list_lines[i]; *p != 0; ++p) {
            EXPECT_GE(static_cast<unsigned char>(*p), 0x20) << i;
        }
    }
}

// A short stem stays within 8 characters: "samepr~9" is full, so the tenth name gives up one more
// letter for "samep~10". Starting at 100 gives all names three digits, which makes their byte
// order the order of their numbers.
TEST_F(DirTableTest, ManyLongNamesAlikeStayApart) {
    for (int i = 0; i < 12; ++i) folder_.add(numbered("sameprefix_", 100 + i, ".lbl"));
    const std::int16_t n = build_file_lines((folder_ / "*.lbl").c_str());
    ASSERT_EQ(n, 12);
    EXPECT_STREQ(dir_entries[sort_index[0]].short_name, "samepr~1.lbl");
    EXPECT_STREQ(dir_entries[sort_index[8]].short_name, "samepr~9.lbl");
    EXPECT_STREQ(dir_entries[sort_index[9]].short_name, "samep~10.lbl");
    EXPECT_STREQ(dir_entries[sort_index[11]].short_name, "samep~12.lbl");
}

// 255 bytes is the longest file name Linux file systems commonly allow: 252 + 3 for the first
// name, 255 for the second. The name in the entry needs room for that and a terminator.
TEST_F(DirTableTest, NamesOfTheLongestLengthAreKeptWhole) {
    const std::string dot_near_end = std::string(252, 'a') + ".lb";  // 255 bytes
    const std::string no_dot(255, 'b');
    folder_.add(dot_near_end);
    folder_.add(no_dot);
    ASSERT_EQ(build_file_lines((folder_ / "*").c_str()), 2);
    EXPECT_EQ(dir_entries[sort_index[0]].name, dot_near_end);
    EXPECT_STREQ(dir_entries[sort_index[0]].short_name, "aaaaaa~1.lb");
    EXPECT_EQ(dir_entries[sort_index[1]].name, no_dot);
    EXPECT_STREQ(dir_entries[sort_index[1]].short_name, "bbbbbb~1");
    EXPECT_EQ(std::string(list_lines[1], 12), "bbbbbb~1    ");
}

// The search reports sizes from 2 GiB up as -1, and the scan counts such files with the empty
// ones. wrap.lbl would be stored with 5 bytes if the low 32 bits were used.
TEST_F(DirTableTest, TwoGibibytesAndMoreCountAsEmpty) {
    folder_.add("max.lbl", 2147483647);
    folder_.add("over.lbl", 2147483648LL);
    folder_.add("wrap.lbl", 4294967296LL + 5);
    EXPECT_EQ(build_file_lines((folder_ / "*.lbl").c_str()), 1);
    EXPECT_EQ(empty_file_count, 2);
    EXPECT_EQ(total_size, 2147483647);
}

// Each size fits 32 bits, but the sum, 6000000000, is beyond even an unsigned 32-bit number.
TEST_F(DirTableTest, TotalSizeDoesNotOverflow) {
    for (int i = 0; i < 3; ++i) folder_.add(numbered("big", i, ".lbl"), 2000000000);
    EXPECT_EQ(build_file_lines((folder_ / "*.lbl").c_str()), 3);
    EXPECT_EQ(total_size, 6000000000LL);
}

// The descending orders start from scan order: entries with equal keys keep
// the order in which the folder was read, whatever sort ran before.
TEST_F(DirTableTest, DescendingOrdersAreStableFromScanOrder) {
    const std::time_t day1 = local_time(2020, 5, 1);
    const std::time_t day2 = local_time(2020, 5, 2);
    // The keys overlap on purpose: a, c and e share a size, b and f another, and a and e share the
    // earlier day. The expected time order puts e and f, which give no hour, between 23:00 and
    // 08:00:20.
    folder_.add("a.lbl", 300, local_time(2020, 5, 1, 23, 0));
    folder_.add("b.lbl", 100, local_time(2020, 5, 2, 8, 0));
    folder_.add("c.lbl", 300, local_time(2020, 5, 2, 8, 0, 20));
    folder_.add("d.lbl", 200, local_time(2020, 5, 2, 8, 0, 10));
    folder_.add("e.lbl", 300, day1);
    folder_.add("f.lbl", 100, day2);
    const std::int16_t n = scan_directory((folder_ / "*.lbl").c_str());
    ASSERT_EQ(n, 6);
    std::string scan_order;
    // Taken from dir_entries directly, since the order in which the folder was read is not known
    // beforehand.
    for (std::int16_t i = 0; i < n; ++i) scan_order += dir_entries[i].name[0];

    auto order = [&] {
        std::string letters;
        for (std::int16_t i = 0; i < n; ++i) letters += dir_entries[sort_index[i]].name[0];
        return letters;
    };
    // Keeps the letters of `group` in the order the scan found them.
    auto in_scan_order = [&](const std::string& group) {
        std::string kept;
        for (char c : scan_order) {
            if (group.find(c) != std::string::npos) kept += c;
        }
        return kept;
    };

    // Sorting by name first changes sort_index. A size sort that started from that order would
    // leave a, c, e in alphabetical order instead of scan order.
    sort_by_name(n);
    sort_by_size(n);
    EXPECT_EQ(order(), in_scan_order("ace") + "d" + in_scan_order("bf"));
    sort_by_name(n);
    sort_by_date(n);
    // The day alone is compared: a, written at 23:00, stays level with e, and b, c, d and f are
    // level too.
    EXPECT_EQ(order(), in_scan_order("bcdf") + in_scan_order("ae"));
    sort_by_name(n);
    sort_by_time(n);  // 23:00 on day 1 first; the same minute by its seconds
    // The day plays no part: a is from the earlier day and still comes first. The seconds 20, 10
    // and 0 order c, d and b.
    EXPECT_EQ(order(), "a" + in_scan_order("ef") + "cdb");
}

}  // namespace
