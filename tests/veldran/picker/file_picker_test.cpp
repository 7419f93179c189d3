// The picker entry in a scratch folder with keys from a script: the name it
// returns, its -1 and -2, the title row and the memory of pattern and choice.
#include "file_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console.h"
#include "keyboard.h"
#include "screen_probe.h"
#include "temp_folder.h"

namespace {

// An attribute put on the whole screen before each test, so that cells the picker drew can be told
// from cells it left alone.
constexpr std::uint8_t untouched = 0x5A;

class PickFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        here_ = std::filesystem::current_path();
        // The tests use patterns without a folder, so the scratch folder has to be the current
        // one.
        std::filesystem::current_path(folder_.path());
        clear_screen(untouched);
        // Pattern and choice are globals that outlive a call. They are cleared before and after
        // each test so that no test opens on the choice of another.
        last_pattern[0] = '\0';
        last_selection = 0;
        console_transcript = &printed_;
    }
    void TearDown() override {
        // Leaves the scratch folder before folder_ is destroyed, which happens after TearDown.
        std::filesystem::current_path(here_);
        console_transcript = nullptr;
        WatchedKeys::stop();
        last_pattern[0] = '\0';
        last_selection = 0;
    }

    // Makes one call with the given keys. The result starts as "untouched", so a test can tell a
    // result that was emptied from one that was never written.
    std::int16_t pick(const std::string& pattern, const std::string& keys) {
        script_keys(keys);
        std::strcpy(result_, "untouched");
        return pick_file(pattern.c_str(), result_);
    }

    TempFolder folder_;
    std::filesystem::path here_;
    std::string printed_;
    char result_[PICK_RESULT_SIZE];
};

TEST_F(PickFileTest, ReturnsTheChosenFilesName) {
    struct NameCase {
        const char* name;
        std::vector<std::string> files;
        off_t size;
        std::string pattern;
        std::string keys;
        std::int16_t returned;
        const char* result;
    };
    // The value returned is the line in name order, so B.LBL is 1 although it was created first.
    // The result carries the folder part of the pattern, with '\\' turned into '/', and the real
    // name even where the list shows a short form. With nine digits of size the line reads
    // "LBL123456789", so the name can't be had by cutting the line at a blank.
    const NameCase cases[] = {
        {"name and extension", {"IMAGE.LBL"}, 10, "*.lbl", kEnter, 0, "IMAGE.LBL"},
        {"second line", {"B.LBL", "A.LBL"}, 10, "*.lbl", kDown + kEnter, 1, "B.LBL"},
        {"no extension", {"README"}, 10, "*", kEnter, 0, "README"},
        {"size touching the extension", {"BIG.LBL"}, 123456789, "*.lbl", kEnter, 0, "BIG.LBL"},
        {"directory part", {"sub/IMAGE.LBL"}, 10, "sub/*.lbl", kEnter, 0, "sub/IMAGE.LBL"},
        {"DOS directory part", {"sub/IMAGE.LBL"}, 10, "sub\\*.lbl", kEnter, 0, "sub/IMAGE.LBL"},
        {"long Linux name",
         {"a rather long label name.lbl"},
         10,
         "*.lbl",
         kEnter,
         0,
         "a rather long label name.lbl"},
        {"found by its short form",
         {"longname_1.lbl", "longname_2.lbl"},
         10,
         "*.lbl",
         "longna~2" + kEnter + kEnter,
         1,
         "longname_2.lbl"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder scratch;
        std::filesystem::current_path(scratch.path());
        // Has to exist before the loop adds files such as sub/IMAGE.LBL.
        std::filesystem::create_directory("sub");
        for (const std::string& file : c.files) scratch.add(file, c.size);

        EXPECT_EQ(pick(c.pattern, c.keys), c.returned);
        EXPECT_STREQ(result_, c.result);
        EXPECT_EQ(last_selection, c.returned);
        // Leaves the row's folder before it is destroyed at the end of the loop body.
        std::filesystem::current_path(folder_.path());
    }
}

TEST_F(PickFileTest, EscReturnsMinusOneWithAnEmptyResult) {
    folder_.add("A.LBL");
    folder_.add("B.LBL");
    // Pattern and choice are set as if B.LBL had been chosen before. The 0 expected below then
    // comes from Esc and not from a change of pattern.
    last_selection = 1;
    std::strcpy(last_pattern, "*.lbl");
    EXPECT_EQ(pick("*.lbl", kEsc), -1);
    EXPECT_STREQ(result_, "");
    EXPECT_EQ(last_selection, 0);
    // The list erased its area, title row included.
    const Shot s = Shot::now();
    // The area is blanked with attribute 0x03; what was on the screen before, here the untouched
    // attribute, is not put back.
    for (int row = 0; row <= 5; ++row) {
        EXPECT_TRUE(s.blanks(row, 40, 79) && s.attrs_are(row, 40, 79, 0x03)) << row;
    }
}

// Every reason for an empty list gives -2, the full table too, for which build_file_lines has its
// own -3. Unlike Esc, these cases leave the caller's result as it was.
TEST_F(PickFileTest, NothingToListReturnsMinusTwoWithoutDrawing) {
    struct EmptyCase {
        const char* name;
        int files;
        off_t size;
        std::string pattern;
        const char* printed;
    };
    const EmptyCase cases[] = {
        {"no match", 0, 10, "*.lbl", ""},
        {"only empty files", 3, 0, "*.lbl", ""},
        {"300 files", 300, 10, "*.lbl",
         "\nWarning -- There are more than 300 files\n\nHIT ANY KEY TO CONTINUE.\n"},
        {"pattern over 98 characters", 1, 10, std::string(95, '*') + ".lbl", ""},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder scratch;
        std::filesystem::current_path(scratch.path());
        for (int i = 0; i < c.files; ++i) {
            char name[16];
            // Numbers from 1000 up give names of nine characters, well within the 16 bytes.
            std::snprintf(name, sizeof name, "F%d.LBL", 1000 + i);
            scratch.add(name, c.size);
        }
        // The same pattern is already remembered, so the choice can't go back to 0 through a
        // change of pattern; it must be the empty list that clears it.
        std::strcpy(last_pattern, c.pattern.c_str());
        last_selection = 2;
        printed_.clear();
        const Shot before = Shot::now();

        // The key is there for the warning of the 300-file row, which waits for one.
        EXPECT_EQ(pick(c.pattern, "k"), -2);
        EXPECT_STREQ(result_, "untouched");
        EXPECT_EQ(last_selection, 0);
        EXPECT_EQ(printed_, c.printed);
        // The warning itself may change the screen, so the cells are compared in the rows that
        // print nothing.
        if (printed_.empty()) {
            EXPECT_EQ(Shot::now().cells, before.cells);
        }
        std::filesystem::current_path(folder_.path());
    }
}

// 94 + 4 = 98 characters is the longest pattern accepted; the table above has 95 + 4 = 99, which
// is refused.
TEST_F(PickFileTest, TakesPatternsUpTo98Characters) {
    folder_.add("A.LBL");
    EXPECT_EQ(pick(std::string(94, '*') + ".lbl", kEnter), 0);
    EXPECT_STREQ(result_, "A.LBL");
}

TEST_F(PickFileTest, DrawsTheTitleRowInTheChosenBuffer) {
    folder_.add("A.LBL");
    // The equipment word is global and is changed further down, so it is kept here to be put back
    // at the end.
    const std::uint16_t program_word = equipment_word;
    // The list erases its area again, so the title row is checked in a shot taken during the call.
    // The keys come from WatchedKeys, and pick is given none.
    WatchedKeys::start(kEnter);
    EXPECT_EQ(pick("*.lbl", ""), 0);
    const Shot& s = WatchedKeys::shots.at(0);
    // The title starts with a blank in column 40, then the pattern; the rest of the row to column
    // 79 is background, and the left half of the screen stays as it was.
    EXPECT_EQ(s.text(0, 40, 45), " *.lbl");
    EXPECT_TRUE(s.attrs_are(0, 40, 45, 0x4F));
    EXPECT_TRUE(s.blanks(0, 46, 79) && s.attrs_are(0, 46, 79, 0x70));
    EXPECT_TRUE(s.attrs_are(0, 0, 39, untouched));
    EXPECT_EQ(text_buffer_index, 2);

    // A long pattern shows 39 characters; the last column keeps the background.
    const std::string pattern = "./" + std::string(50, '*') + ".lbl";
    WatchedKeys::start(kEnter);
    EXPECT_EQ(pick(pattern, ""), 0);
    // The pattern has 56 characters. Columns 40 to 78 hold the leading blank, "./" and 36 of the
    // 50 stars, which makes 39, and column 79 stays blank.
    EXPECT_EQ(WatchedKeys::shots.at(0).text(0, 40, 79), " ./" + std::string(36, '*') + " ");
    // attr and ch take the column first, while text, blanks and attrs_are take the row first.
    EXPECT_EQ(WatchedKeys::shots.at(0).attr(79, 0), 0x70);

    // The equipment word is read again on every call, before anything is
    // drawn: the title row, the box and the bar go into the monochrome buffer.
    equipment_word = 0x0030;  // 80x25 monochrome
    clear_screen(untouched);
    WatchedKeys::start(kEnter);
    EXPECT_EQ(pick("*.lbl", ""), 0);
    EXPECT_EQ(text_buffer_index, 3);
    const Shot& mono = WatchedKeys::shots.at(0);  // the displayed buffer is the monochrome one
    EXPECT_EQ(mono.text(0, 40, 45), " *.lbl");
    EXPECT_TRUE(mono.attrs_are(0, 40, 45, 0x4F));
    EXPECT_EQ(mono.ch(40, 1), 0xC9);
    EXPECT_EQ(mono.attr(41, 2), 0x1F);
    // Both globals are put back because the fixture does not reset them and later tests run in the
    // same process.
    equipment_word = program_word;
    text_buffer_index = 0;
}

TEST_F(PickFileTest, RemembersPatternAndChoice) {
    for (const char* name : {"A.LBL", "B.LBL", "C.LBL", "D.TXT"}) folder_.add(name);
    struct Call {
        const char* what;
        const char* pattern;
        std::string keys;
        std::int16_t returned;
    };
    // The rows are one sequence: each starts from the pattern and choice the row before it left,
    // so they can't be reordered. For example, the fourth row leaves 1, and the fifth opens there
    // and moves down to 2. "?.lbl" lists the same three files but is another text, so it opens on
    // 0.
    const Call calls[] = {
        {"first call opens on 0", "*.lbl", kDown + kDown + kEnter, 2},
        {"same pattern in another case", "*.LBL", kEnter, 2},
        {"Esc forgets the choice", "*.LBL", kEsc, -1},
        {"opens on 0 after Esc", "*.lbl", kDown + kEnter, 1},
        {"opens on the choice again", "*.lbl", kDown + kEnter, 2},
        {"another pattern opens on 0", "?.lbl", kEnter, 0},
        {"and counts as a change", "*.lbl", kEnter, 0},
        {"choice made", "*.lbl", kDown + kEnter, 1},
        {"a pattern that lists nothing", "*.none", kEnter, -2},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pick(c.pattern, c.keys), c.returned);
    }
    // A pattern is remembered even when it lists nothing, while the choice goes back to 0.
    EXPECT_STREQ(last_pattern, "*.none");
    EXPECT_EQ(last_selection, 0);
}

// The remembered choice is an index, not a name. After C.LBL is gone, 2 lies beyond the two
// remaining lines and is brought back to 1, the last of them.
TEST_F(PickFileTest, AStartEntryBeyondAShorterListOpensOnTheLastLine) {
    for (const char* name : {"A.LBL", "B.LBL", "C.LBL"}) folder_.add(name);
    EXPECT_EQ(pick("*.lbl", kEnd + kEnter), 2);
    std::filesystem::remove("C.LBL");
    EXPECT_EQ(pick("*.lbl", kEnter), 1);
    EXPECT_STREQ(result_, "B.LBL");
}

TEST_F(PickFileTest, NameThatDoesNotFitTheResultIsNotReturned) {
    folder_.add("IMAGE.LBL");
    // "IMAGE.LBL" needs 9 characters and a terminator, so 9 bytes are one too few. The call then
    // ends like Esc, with -1, an empty result and no remembered choice, rather than with a
    // shortened name that could belong to another file.
    char small[9] = "xxxxxxxx";
    script_keys(kEnter);
    EXPECT_EQ(pick_file("*.lbl", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(last_selection, 0);
    // Ten bytes are exactly enough, which fixes the limit from the other side.
    char exact[10];
    script_keys(kEnter);
    EXPECT_EQ(pick_file("*.lbl", exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "IMAGE.LBL");
}

}  // namespace
