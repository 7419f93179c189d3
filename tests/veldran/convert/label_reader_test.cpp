// The label reader: which words of a label it takes, what it stores, what it
// echoes and where it stops. Each case is a label text, the echo lines it
// prints and the values it leaves; names not given by a label stay "unset".
#include "label_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert_test_support.h"

namespace {

// One run of the reader together with all it must leave behind. check() compares field by field,
// so a case also states what must not change: a size of 0 or a name of "unset" means the label
// gave nothing usable there.
struct LabelCase {
    const char* name;
    std::string label;
    // The exact text, line ends included. Sizes are right-aligned in five columns after one space,
    // so 3 prints four blanks more than 32767 does, and -32768 runs one column over.
    const char* echo;
    int lines;
    int samples;
    const char* image;
    const char* palette;
    LabelEnd end;
};

// What one run left, copied into strings because the name buffers and the console capture are gone
// once read() returns.
struct LabelResult {
    std::string echo;
    int lines;
    int samples;
    std::string image;
    std::string palette;
    LabelEnd end;
};

// Runs the reader over the text from a fixed starting state. The sizes are globals and the reader
// keeps a size that is not zero, so without the two resets a size from one case would block the
// next one's.
LabelResult read(const std::string& text) {
    image_lines = 0;
    line_samples = 0;
    char image_name[NAME_SIZE] = "unset";
    char palette_name[NAME_SIZE] = "unset";
    ConsoleCapture console;
    MemoryFile label(text);
    // The palette buffer comes first here. Both parameters take a char array, so swapping them
    // would still compile and only the name checks would show it.
    const LabelEnd end = read_label(label.get(), palette_name, image_name);
    // The reader closes the label itself except when the file ran out first.
    if (end != LabelEnd::kEndOfFile) label.release();
    // The order follows the fields of LabelResult, image before palette, the reverse of the call
    // above. The strings are copied here, before the capture and the stream are destroyed.
    return {console.text(), image_lines, line_samples, image_name, palette_name, end};
}

// Uses EXPECT rather than ASSERT so that one failing case shows every field that differs, with the
// case name in the trace.
void check(const LabelCase& c) {
    SCOPED_TRACE(c.name);
    const LabelResult r = read(c.label);
    EXPECT_EQ(r.echo, c.echo);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_EQ(r.image, c.image);
    EXPECT_EQ(r.palette, c.palette);
    EXPECT_EQ(r.end, c.end);
}

// kEnd: the word END stood where a keyword could stand, and was echoed. kStop: a keyword did not
// get its separator or value, because END stood there or the words ran out; nothing is echoed for
// it. kEndOfFile: the words ran out while the reader was looking for a keyword.
constexpr auto kEnd = LabelEnd::kEnd;
constexpr auto kStop = LabelEnd::kStop;
constexpr auto kEndOfFile = LabelEnd::kEndOfFile;

// Comment words, <PIXELS> and unknown keywords are passed over as ordinary words, and a value may
// stand on the line after its separator. PALETTE_POINTER is echoed under the shorter PAL_POINTER.
// The 999 after END would be passed over anyway, since 300 is already stored; it is the kEnd
// result that shows the reader stopped there.
TEST(LabelReaderTest, ReadsAnArchiveStyleLabel) {
    check({"full label",
           "PDS_VERSION_ID = PDS3\r\n"
           "/* An image of the planet, false colour */\r\n"
           "IMAGE_POINTER = 'PLANET.IMG'\r\n"
           "PALETTE_POINTER = 'PLANET.PAL'\r\n"
           "OBJECT = IMAGE\r\n"
           "  IMAGE_LINES = 300 <PIXELS>\r\n"
           "  LINE_SAMPLES =\r\n"
           "    400 <PIXELS>\r\n"
           "  SAMPLE_BITS = 8\r\n"
           "END_OBJECT = IMAGE\r\n"
           "END\r\n"
           "IMAGE_LINES = 999\r\n",
           "IMAGE_POINTER = 'PLANET.IMG'\n"
           "PAL_POINTER = 'PLANET.PAL'\n"
           "IMAGE_LINES =   300\n"
           "LINE_SAMPLES =   400\n"
           "END\n",
           300, 400, "PLANET.IMG", "PLANET.PAL", kEnd});
}

// Words are split at white space only, and after a keyword the next word is taken as the separator
// whatever it says. In "LINE_SAMPLES =640 IMAGE_LINES = 2 END" the separator is "=640" and the
// value is "IMAGE_LINES", which converts to 0. The reader goes on at "=", so the 2 is never stored
// and the line count stays 0.
TEST(LabelReaderTest, MatchesWholeKeywordsInAnyCase) {
    const LabelCase cases[] = {
        {"mixed case, separator and value on later lines",
         "Image_Lines\n=\n480\nline_SAMPLES = 640 eNd",
         "IMAGE_LINES =   480\nLINE_SAMPLES =   640\nEND\n", 480, 640, "unset", "unset", kEnd},
        {"keyword joined to its separator or value matches nothing",
         "IMAGE_LINES= 480 LINE_SAMPLES=640 IMAGE_LINES480 END", "END\n", 0, 0, "unset", "unset",
         kEnd},
        {"separator joined to the value: the next word is the value",
         "LINE_SAMPLES =640 IMAGE_LINES = 2 END", "LINE_SAMPLES =     0\nEND\n", 0, 0, "unset",
         "unset", kEnd},
        {"keyword with a suffix or a prefix matches nothing",
         "IMAGE_LINESX = 5 XIMAGE_LINES = 6 ^IMAGE_POINTER = a END", "END\n", 0, 0, "unset",
         "unset", kEnd},
        {"a word that begins with end does not stop",
         "ENDOBJECT = IMAGE END_OBJECT image_lines = 3 end", "IMAGE_LINES =     3\nEND\n", 3, 0,
         "unset", "unset", kEnd},
        {"tab, vertical tab, form feed and carriage return separate words",
         "\tIMAGE_POINTER\v=\f\xE9t\xE9.img\rEND", "IMAGE_POINTER = '\xE9t\xE9.img'\nEND\n", 0, 0,
         "\xE9t\xE9.img", "unset", kEnd},
    };
    for (const LabelCase& c : cases) check(c);
}

// A size keyword takes a separator and a value only while its size is still 0. After "LINE_SAMPLES
// = 7" a second LINE_SAMPLES is an ordinary word, so the word right after it is looked at as a
// possible keyword. That is why IMAGE_POINTER there still takes x.img, and why an END there gives
// kEnd with its echo and not kStop.
TEST(LabelReaderTest, TakesTheFirstSizeOtherThanZero) {
    const LabelCase cases[] = {
        {"first value wins", "IMAGE_LINES = 480 IMAGE_LINES = 500 END",
         "IMAGE_LINES =   480\nEND\n", 480, 0, "unset", "unset", kEnd},
        {"zero is read again", "IMAGE_LINES = 0 IMAGE_LINES = 480 END",
         "IMAGE_LINES =     0\nIMAGE_LINES =   480\nEND\n", 480, 0, "unset", "unset", kEnd},
        {"a passed-over keyword's separator and value are ordinary words",
         "LINE_SAMPLES = 7 LINE_SAMPLES = 9 IMAGE_LINES = 2 END",
         "LINE_SAMPLES =     7\nIMAGE_LINES =     2\nEND\n", 2, 7, "unset", "unset", kEnd},
        {"a keyword among them acts as one", "LINE_SAMPLES = 7 LINE_SAMPLES IMAGE_POINTER = x.img",
         "LINE_SAMPLES =     7\nIMAGE_POINTER = 'x.img'\n", 0, 7, "x.img", "unset", kEndOfFile},
        {"an end among them stops with its echo",
         "LINE_SAMPLES = 7 LINE_SAMPLES END IMAGE_LINES = 5", "LINE_SAMPLES =     7\nEND\n", 0, 7,
         "unset", "unset", kEnd},
    };
    for (const LabelCase& c : cases) check(c);
}

// A value counts up to the first character that does not belong to the number: "3,4" gives 3, and
// "abc" or a lone "-" gives 0. Both ends of the range, -32768 and 32767, are kept as they are, so
// a stored -32768 can be a value given as such or a refused one. Forty digits overflow even a
// 64-bit integer, and must be refused all the same.
TEST(LabelReaderTest, ConvertsTheLeadingNumberOfAValue) {
    const LabelCase cases[] = {
        {"letters after the digits", "IMAGE_LINES = 12abc LINE_SAMPLES = 3,4 END",
         "IMAGE_LINES =    12\nLINE_SAMPLES =     3\nEND\n", 12, 3, "unset", "unset", kEnd},
        {"no number echoes 0", "IMAGE_LINES = abc LINE_SAMPLES = - END",
         "IMAGE_LINES =     0\nLINE_SAMPLES =     0\nEND\n", 0, 0, "unset", "unset", kEnd},
        {"signs", "IMAGE_LINES = +25 LINE_SAMPLES = -3 END",
         "IMAGE_LINES =    25\nLINE_SAMPLES =    -3\nEND\n", 25, -3, "unset", "unset", kEnd},
        {"the ends of the 16-bit range", "IMAGE_LINES = 32767 LINE_SAMPLES = -32768 END",
         "IMAGE_LINES = 32767\nLINE_SAMPLES = -32768\nEND\n", 32767, -32768, "unset", "unset",
         kEnd},
        // Keeping the low 16 bits would turn 65,636 into 100 and -40,000 into
        // 25,536: a wrong picture without a word. Refused values are stored as
        // -32,768, which the writer turns away.
        {"beyond 16 bits is refused", "IMAGE_LINES = 65636 LINE_SAMPLES = -40000 END",
         "IMAGE_LINES = -32768\nLINE_SAMPLES = -32768\nEND\n", -32768, -32768, "unset", "unset",
         kEnd},
        {"just beyond", "IMAGE_LINES = 32768 LINE_SAMPLES = -32769 END",
         "IMAGE_LINES = -32768\nLINE_SAMPLES = -32768\nEND\n", -32768, -32768, "unset", "unset",
         kEnd},
        {"forty digits", "IMAGE_LINES = 1234567890123456789012345678901234567890 END",
         "IMAGE_LINES = -32768\nEND\n", -32768, 0, "unset", "unset", kEnd},
    };
    for (const LabelCase& c : cases) check(c);
}

// Names follow the opposite rule to sizes: each later one replaces the one before. Apostrophes are
// dropped from the value and the echo puts its own pair around the rest, so it's'.pal'' is stored
// as its.pal and echoed as 'its.pal'. A value of '' overwrites "unset" with an empty name.
TEST(LabelReaderTest, StoresEveryNameGivenWithoutApostrophes) {
    const LabelCase cases[] = {
        {"last image name wins", "IMAGE_POINTER = A.IMG IMAGE_POINTER = B.IMG END",
         "IMAGE_POINTER = 'A.IMG'\nIMAGE_POINTER = 'B.IMG'\nEND\n", 0, 0, "B.IMG", "unset", kEnd},
        {"both palette keywords fill one name", "PALETTE_POINTER = a.pal PAL_POINTER = b.pal",
         "PAL_POINTER = 'a.pal'\nPAL_POINTER = 'b.pal'\n", 0, 0, "unset", "b.pal", kEndOfFile},
        {"apostrophes go wherever they stand",
         "IMAGE_POINTER = 'PLANET.IMG' PAL_POINTER = it's'.pal'' END",
         "IMAGE_POINTER = 'PLANET.IMG'\nPAL_POINTER = 'its.pal'\nEND\n", 0, 0, "PLANET.IMG",
         "its.pal", kEnd},
        {"double quotes, brackets and commas stay", "IMAGE_POINTER = (\"PLANET.IMG\",5) END",
         "IMAGE_POINTER = '(\"PLANET.IMG\",5)'\nEND\n", 0, 0, "(\"PLANET.IMG\",5)", "unset", kEnd},
        {"a value of apostrophes only is an empty name", "IMAGE_POINTER = '' END",
         "IMAGE_POINTER = ''\nEND\n", 0, 0, "", "unset", kEnd},
    };
    for (const LabelCase& c : cases) check(c);
}

// Where END stands decides the result. In "IMAGE_LINES = end END" the first "end" is in the
// value's place, so the reader stops with kStop, stores no size and never gets to the second END.
// Running out of words is split the same way: after "IMAGE_POINTER =" it is kStop, but between
// statements it is kEndOfFile.
TEST(LabelReaderTest, StopsAtEndOrWhenTheWordsRunOut) {
    const LabelCase cases[] = {
        {"end as separator stops without echo",
         "IMAGE_LINES = 3 IMAGE_POINTER End x.img LINE_SAMPLES = 4", "IMAGE_LINES =     3\n", 3, 0,
         "unset", "unset", kStop},
        {"end as value stops without echo", "PAL_POINTER = END IMAGE_LINES = 3", "", 0, 0, "unset",
         "unset", kStop},
        {"end as a size value", "IMAGE_LINES = end END", "", 0, 0, "unset", "unset", kStop},
        {"no END reads to the end of the file", "IMAGE_LINES = 3\nLINE_SAMPLES = 4\n",
         "IMAGE_LINES =     3\nLINE_SAMPLES =     4\n", 3, 4, "unset", "unset", kEndOfFile},
        {"value keyword as the last word", "LINE_SAMPLES = 4 IMAGE_POINTER",
         "LINE_SAMPLES =     4\n", 0, 4, "unset", "unset", kStop},
        {"value keyword followed by one word", "IMAGE_POINTER =", "", 0, 0, "unset", "unset",
         kStop},
        {"empty label", "", "", 0, 0, "unset", "unset", kEndOfFile},
        {"white space only", " \r\n\t\r\n", "", 0, 0, "unset", "unset", kEndOfFile},
    };
    for (const LabelCase& c : cases) check(c);
}

// Ctrl-Z (0x1A) acts as the end of the file, and nothing behind it is read. A word it cuts off is
// still complete: "A.IMG" is stored and the next search for a keyword gives kEndOfFile. Directly
// after the separator there is no value yet, so the same character gives kStop.
TEST(LabelReaderTest, ReadsItAsDosText) {
    const LabelCase cases[] = {
        {"Ctrl-Z ends the label", "IMAGE_LINES = 3\r\n\x1A LINE_SAMPLES = 4 END",
         "IMAGE_LINES =     3\n", 3, 0, "unset", "unset", kEndOfFile},
        {"Ctrl-Z ends a word", "IMAGE_POINTER = A.IMG\x1AXYZ END", "IMAGE_POINTER = 'A.IMG'\n", 0,
         0, "A.IMG", "unset", kEndOfFile},
        {"Ctrl-Z before a value is a stop", "IMAGE_POINTER =\x1A A.IMG", "", 0, 0, "unset", "unset",
         kStop},
        {"a lone carriage return separates words", "IMAGE_LINES\r=\r7\rEND",
         "IMAGE_LINES =     7\nEND\n", 7, 0, "unset", "unset", kEnd},
    };
    for (const LabelCase& c : cases) check(c);
}

// The first name is 102 characters long and loses its last three; the second has exactly 99 and
// must come through whole.
TEST(LabelReaderTest, KeepsTheFirst99CharactersOfALongWord) {
    const std::string a99(99, 'a');
    // The rest of a long word is dropped, not read as a word: the "end" at
    // its tail stops nothing.
    const LabelResult r =
        read("IMAGE_POINTER = " + a99 + "end IMAGE_LINES = 3 PAL_POINTER = " + a99 + " END");
    EXPECT_EQ(r.image, a99);
    EXPECT_EQ(r.palette, a99);
    // This is the check that proves the tail was dropped. Had "end" been read as a word, the
    // result would be kEnd as well, but the echo would break off before IMAGE_LINES.
    EXPECT_EQ(r.echo, "IMAGE_POINTER = '" + a99 + "'\nIMAGE_LINES =     3\nPAL_POINTER = '" + a99 +
                          "'\nEND\n");
    EXPECT_EQ(r.end, kEnd);
}

}  // namespace
