// The directory search: which names a pattern matches, which folder entries
// count as files, and the DOS date and time of a last write.
#include "dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// One row of the table: a pattern, a name to try it on, and the answer expected from
// wildcard_match.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

constexpr MatchCase match_cases[] = {
    {"*.lbl", "IMAGE.LBL", true},  // letters match without regard to case
    {"*.lbl", "image.lbl", true},
    {"*.LBL", "image.Lbl", true},
    {"*.lbl", "image.lbl2", false},  // '*' does not reach past the end
    {"*.lbl", "imagelbl", false},
    {"*.lbl", ".lbl", true},     // the search itself never offers hidden names
    {"a?c.*", "ABC.TXT", true},  // '?' is exactly one byte
    {"a?c.*", "AC.TXT", false},
    {"a?c.*", "ABBC.TXT", false},
    {"*", "anything.at.all", true},
    {"*.*", "README", true},  // a final ".*" also stands for no extension
    {"IMAGE.*", "IMAGE", true},
    {"IMAGE.*", "IMAGES", false},
    {"*.*", "a.b", true},
    {"*a*b*", "xxaYYbzz", true},  // a '*' takes as much as the rest needs
    {"*ab", "aab", true},
    {"*ab", "aba", false},
    {"\xc4*.lbl", "\xc4x.lbl", true},  // other bytes compare as they are
    {"\xc4*.lbl", "\xe4x.lbl", false},
    {"[ab].lbl", "[ab].lbl", true},  // no character classes
    {"[ab].lbl", "a.lbl", false},
};

// The trace puts pattern and name into the failure message, since the loop would otherwise not
// show which row failed.
TEST(WildcardMatch, FollowsTheTable) {
    for (const MatchCase& c : match_cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches);
    }
}

// Runs one search to its end and gives the names as a sorted list. If find_first returns false,
// the loop body never runs and the list is empty, which is how a missing folder shows up in the
// tests below.
std::vector<std::string> found_names(const std::string& pattern) {
    std::vector<std::string> names;
    DirSearch search;
    FoundFile found;
    for (bool more = find_first(pattern.c_str(), &search, &found); more;
         more = find_next(&search, &found)) {
        names.push_back(found.name);
    }
    // A folder returns its entries in no fixed order, so the names are sorted before they are
    // compared with a written list.
    std::sort(names.begin(), names.end());
    return names;
}

// A link is judged by what it points to but reported under its own name: to_file.lbl is listed,
// while to_folder.lbl and dangling.lbl are not. other.txt is the one entry that the pattern itself
// rules out.
TEST(FindFiles, ReportsRegularFilesOnlyFollowingLinks) {
    TempFolder folder;
    folder.add("plain.lbl");
    folder.add(".hidden.lbl");
    folder.add_folder("folder.lbl");
    folder.add_link("to_file.lbl", "plain.lbl");
    folder.add_link("to_folder.lbl", "folder.lbl");
    folder.add_link("dangling.lbl", "missing.lbl");
    // A pipe is neither a folder nor a regular file, so it shows that leaving out folders alone
    // would not be enough. The test stops here if the pipe can't be made.
    ASSERT_EQ(::mkfifo((folder / "pipe.lbl").c_str(), 0644), 0);
    folder.add("other.txt");

    EXPECT_EQ(found_names(folder / "*.lbl"),
              (std::vector<std::string>{"plain.lbl", "to_file.lbl"}));
}

// The names come back without the folder part, whichever separator ended it. In the second pattern
// the path of the scratch folder still has '/', so both separators occur in one string.
TEST(FindFiles, TakesTheFolderFromEitherSeparator) {
    TempFolder folder;
    folder.add_folder("sub");
    folder.add("sub/a.lbl");
    const std::vector<std::string> expected{"a.lbl"};
    EXPECT_EQ(found_names(folder / "sub/*.lbl"), expected);
    EXPECT_EQ(found_names(folder / "sub\\*.lbl"), expected);
    EXPECT_EQ(found_names(folder / "missing/*.lbl"), std::vector<std::string>{});
}

TEST(FindFiles, ReportsSizeAndTime) {
    TempFolder folder;
    folder.add("a.lbl", 1234, local_time(1999, 3, 9, 14, 7, 59));
    DirSearch search;
    FoundFile found;
    ASSERT_TRUE(find_first((folder / "*").c_str(), &search, &found));
    EXPECT_EQ(found.size, 1234);
    // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the day at
    // bit 0: 1999 gives 19, so the word is 9728 + 96 + 9 = 9833.
    EXPECT_EQ(found.date, (19 << 9) | (3 << 5) | 9);
    // Seconds are stored in steps of two, so 59 becomes 29 and would read back as 58.
    EXPECT_EQ(found.time, (14 << 11) | (7 << 5) | 29);
    EXPECT_FALSE(find_next(&search, &found));
}

// The size field is a signed 32-bit number. A file too large for it is reported as -1, whatever
// its real size, so a caller can tell it from a small file.
TEST(FindFiles, SizesBeyondSigned32BitReadAsNegative) {
    struct SizeCase {
        off_t size;
        std::int32_t reported;
    };
    constexpr SizeCase cases[] = {
        {2147483647, 2147483647},
        {2147483648LL, -1},
        {4294967296LL + 5, -1},  // not the low 32 bits, which would be 5
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        TempFolder folder;
        folder.add("big.lbl", c.size);
        DirSearch search;
        FoundFile found;
        ASSERT_TRUE(find_first((folder / "*").c_str(), &search, &found));
        EXPECT_EQ(found.size, c.reported);
        // The loop stops after the first entry instead of running find_next to its end, so the
        // search is ended here by hand.
        end_search(&search);
    }
}

// Moments outside 1980 to 2107 are moved to the nearer end of the range. Without that, the seven
// bits of the year would wrap and 1979 would look like a late year.
TEST(PackDosDateTime, HoldsTheDosRange) {
    struct TimeCase {
        const char* name;
        std::time_t moment;
        std::uint16_t date;
        std::uint16_t time;
    };
    // The lower limit is 1 January 1980, 00:00, with date word 32 + 1 = 33. The upper one is 31
    // December 2107, 23:59:58, because year 127 is the largest that seven bits hold.
    const TimeCase cases[] = {
        {"1999", local_time(1999, 3, 9, 14, 7, 59), (19 << 9) | (3 << 5) | 9,
         (14 << 11) | (7 << 5) | 29},
        {"first DOS second", local_time(1980, 1, 1, 0, 0, 0), (1 << 5) | 1, 0},
        {"before 1980", local_time(1979, 12, 31, 23, 59, 59), (1 << 5) | 1, 0},
        {"1970", 0, (1 << 5) | 1, 0},
        {"last DOS day", local_time(2107, 12, 31, 23, 59, 59), (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"after 2107", local_time(2200, 6, 1), (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t date = 0;
        std::uint16_t time = 0;
        pack_dos_date_time(c.moment, &date, &time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

}  // namespace
