// The console: line control from carriage control, the records the program
// writes, list-directed answers, the file-name field and the request for a
// blank file name, and how lines come from a device or from redirected input.
#include "console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "failures.h"
#include "test_support.h"

namespace {

using Kind = FormatElement::Kind;

// A blank and an unknown character such as 'x' both mean a new line, which needs no bytes at a
// line start. '0' costs one line end more than a blank in either state, while '1' and '+' give the
// same bytes whether or not a record came before.
TEST(LineControl, FollowsTheCarriageControlTable) {
    struct Case {
        char carriage_control;
        const char* after_record;   // wrote_last set
        const char* at_line_start;  // wrote_last clear
    };
    constexpr Case cases[] = {
        {'1', "\r\n\f\b \r", "\r\n\f\b \r"},
        {'+', "\r", "\r"},
        {'0', "\r\n\r\n", "\r\n"},
        {' ', "\r\n", ""},
        {'x', "\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carriage_control);
        EXPECT_EQ(line_control(c.carriage_control, true), c.after_record);
        EXPECT_EQ(line_control(c.carriage_control, false), c.at_line_start);
    }
}

// The count is padded on the left to width 10, minus sign included, so -5 gets eight blanks.
// 12345678901 has 11 digits, so the field becomes ten asterisks instead of growing or being cut,
// and the literal keeps its column.
TEST(BuildRecord, ResultRecordRightAlignsTheCountInTen) {
    const FormatElement result[] = {{Kind::integer_field, "", 10},
                                    {Kind::literal, " dvals remain", 0}};
    struct Case {
        std::int64_t count;
        const char* text;
    };
    constexpr Case cases[] = {
        {0, "         0 dvals remain"},
        {123, "       123 dvals remain"},
        {-5, "        -5 dvals remain"},
        {12345678901, "********** dvals remain"},
    };
    for (const Case& c : cases) {
        const std::int64_t items[] = {c.count};
        const ConsoleRecord record = build_record(result, items);
        EXPECT_EQ(record.text, c.text);
        EXPECT_FALSE(record.open_line);
    }
}

TEST(BuildRecord, OpenLineMarkerAndColonTakeEffectOnlyAfterTheLastItem) {
    const FormatElement prompt[] = {{Kind::literal, " enter ifile: ", 0}, {Kind::open_line, "", 0}};
    EXPECT_EQ(build_record(prompt, {}).text, " enter ifile: ");
    EXPECT_TRUE(build_record(prompt, {}).open_line);

    // Markers passed on the way to an item's field have no effect; a colon
    // after the last item ends the format, an open-line marker behind it too.
    const FormatElement format[] = {{Kind::literal, " a", 0}, {Kind::open_line, "", 0},
                                    {Kind::colon, "", 0},     {Kind::integer_field, "", 3},
                                    {Kind::literal, " b", 0}, {Kind::colon, "", 0},
                                    {Kind::literal, " c", 0}, {Kind::open_line, "", 0}};
    // With one item the walk skips the first marker and colon because 7 still waits, edits it as "
    // 7", adds " b" and stops at the second colon.
    const std::int64_t one[] = {7};
    EXPECT_EQ(build_record(format, one).text, " a  7 b");
    EXPECT_FALSE(build_record(format, one).open_line);
    // With no items the first marker already stands past the last item and counts, and the colon
    // behind it stops the walk before the integer field.
    EXPECT_EQ(build_record(format, {}).text, " a");
    EXPECT_TRUE(build_record(format, {}).open_line);
}

// A console over in-memory streams.
struct Fixture {
    explicit Fixture(std::string input, bool in_device = false, bool out_device = false,
                     std::vector<std::string> arguments = {}, std::size_t chunk = SIZE_MAX)
        : in(std::move(input), chunk),
          console(in, out, in_device, out_device, std::move(arguments)) {}
    // Members are built in this order and destroyed in reverse, so both streams exist for the
    // whole life of the console made from them.
    test::StringSource in;
    test::StringSink out;
    Console console;
};

const ConsoleRecord prompt{" enter ifile: ", true};
const ConsoleRecord window{" enter window height, width (in grid cells)", false};
const ConsoleRecord result{"         0 dvals remain", false};

// The dialogue of a whole run, as the flow drives the console; returns
// what standard output received.
std::string whole_dialogue(bool in_device, bool out_device) {
    // The three lines answer the two file-name reads and the window sizes, in that order.
    Fixture f("in.grd\nout.grd\n3 3\n", in_device, out_device);
    NameField field;
    std::int32_t sizes[2] = {0, 0};
    EXPECT_EQ(f.console.write_record(prompt), 0);
    EXPECT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(f.console.write_record({" enter ofile: ", true}), 0);
    EXPECT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(f.console.write_record(window), 0);
    EXPECT_EQ(f.console.read_integers(sizes), 0);
    EXPECT_EQ(f.console.write_record(result), 0);
    f.console.end_console_line();
    f.console.close();
    return f.out.bytes;
}

// With separate channels a typed line end never reaches the output, so the prompt's line is still
// open when the next record comes. That record is appended whole, leading blank included, which
// gives the two blanks before "enter ofile". The window text closes its line, so the result starts
// a new one and loses its first blank: nine in the record, eight in the output.
TEST(ConsoleChannels, TwoChannelsPutThePromptsOnOneLine) {
    // The first blank of the result was its carriage control.
    const char* const expected =
        "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n"
        "        0 dvals remain\r\n\r\n";
    EXPECT_EQ(whole_dialogue(false, false), expected);
    EXPECT_EQ(whole_dialogue(true, false), expected);  // one device is not enough to share
    EXPECT_EQ(whole_dialogue(false, true), expected);
}

// On a shared terminal the user's own line end closes the prompt's line at the read. The next
// record then begins at a line start, where its leading blank is carriage control and adds
// nothing, so one blank separates the prompts.
TEST(ConsoleChannels, SharedChannelEndsEachLineAtTheRead) {
    // The typed answers are echoed by the terminal itself, not by the program.
    EXPECT_EQ(whole_dialogue(true, true),
              "enter ifile: enter ofile: enter window height, width (in grid cells)\r\n"
              "        0 dvals remain\r\n\r\n");
}

// A redirected output with room for only part of the record counts as a full disk, while EBADF
// from the sink means a refused write. The device has no room at all and the write still returns
// 0.
TEST(ConsoleChannels, FailedRecordWriteToAFileIsReported) {
    Fixture f("");
    f.out.room = 3;
    EXPECT_EQ(f.console.write_record(prompt), F6422_disk_full);
    Fixture refused("");
    refused.out.room = 0;
    refused.out.fail_errno = 9;  // EBADF
    EXPECT_EQ(refused.console.write_record(prompt), F6421_write_refused);
    // On a character device nothing is checked.
    Fixture device("", false, true);
    device.out.room = 0;
    EXPECT_EQ(device.console.write_record(prompt), 0);
}

// The field keeps the line from its first character, leading blanks included. The 10 characters
// beyond width 50 are dropped with their line, so the next read gets the empty line and not the
// rest. The same NameField is reused, so a line that fits must clear cut again.
TEST(NameField, TakesTheFirstWidthCharactersBlankPadded) {
    Fixture f(std::string(60, 'n') + "\n\n  in.grd  \n\tx\n");
    NameField field;
    ASSERT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(field.text, std::string(50, 'n'));
    EXPECT_TRUE(field.cut);
    ASSERT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(field.text, std::string(50, ' '));
    ASSERT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(field.text, "  in.grd  " + std::string(40, ' '));
    EXPECT_FALSE(field.cut);
    ASSERT_EQ(f.console.read_name_field(50, field), 0);
    EXPECT_EQ(field.text, "\tx" + std::string(48, ' '));  // tabs stay as typed
    EXPECT_EQ(f.console.read_name_field(50, field), F6501_end_of_file);
}

// next_line returns 0 for each line and F6501 once the input is used up. A last line without a
// line end still counts, but a final line end does not start another line: two LFs are two empty
// lines, not three.
TEST(InputLines, RedirectedInputLineEndsAndItsEnd) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    };
    // The string holding a NUL is given its length, 5, because the constructor would otherwise
    // stop at the NUL.
    const std::vector<Case> cases = {
        {"LF and CR LF", "a\r\nb\nc", {"a", "b", "c"}},
        {"a CR swallows up to the next LF", std::string("a\rjunk\nb\n"), {"a", "b"}},
        {"Ctrl-Z and NUL at the very end", std::string("a\n\x1a\0\x1a", 5), {"a"}},
        {"Ctrl-Z at the end of a last line", std::string("a\nb\x1a"), {"a", "b"}},
        {"Ctrl-Z inside the input is a character", std::string("\x1a\nb\n"), {"\x1a", "b"}},
        {"a line running over many blocks",
         std::string(500, 'x') + "\ny",
         {std::string(500, 'x'), "y"}},
        {"empty lines", "\n\n", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StringSource source(c.input, 7);
        // false means the input is not a device. The limit of 130 is passed all the same, and the
        // line of 500 characters shows that it does not bind here.
        LineReader reader(source, false);
        std::string line;
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(reader.next_line(line, 130, true), 0);
            EXPECT_EQ(line, expected);
        }
        EXPECT_EQ(reader.next_line(line, 130, true), F6501_end_of_file);
    }
}

// A typed line of 130 characters passes and one of 131 fails. Ctrl-Z ends device input even in
// mid-line: "3 Ctrl-Z" gives end of file although a first size was typed, whereas redirected input
// takes a Ctrl-Z with more input behind it as a character.
TEST(InputLines, DeviceLinesHoldAtMost130CharactersAndCtrlZEndsInput) {
    Fixture ok(std::string(130, 'a') + "\n", true, true);
    NameField field;
    EXPECT_EQ(ok.console.read_name_field(50, field), 0);
    Fixture too_long(std::string(131, 'a') + "\n", true, true);
    EXPECT_EQ(too_long.console.read_name_field(50, field), F6407_line_too_long);
    Fixture ctrl_z("\x1a\n", true, true);
    EXPECT_EQ(ctrl_z.console.read_name_field(50, field), F6501_end_of_file);
    std::int32_t sizes[2] = {0, 0};
    Fixture ctrl_z_window("3 \x1a\n", true, true);
    EXPECT_EQ(ctrl_z_window.console.read_integers(sizes), F6501_end_of_file);
    Fixture end_of_file("", true, true);
    EXPECT_EQ(end_of_file.console.read_integers(sizes), F6501_end_of_file);
    // A typed line that a read delivers without its line end (Ctrl-D).
    Fixture no_line_end("in.grd", true, true);
    ASSERT_EQ(no_line_end.console.read_name_field(10, field), 0);
    EXPECT_EQ(field.text, "in.grd    ");
    Fixture read_error("x\n", true, true);
    read_error.in.fail_at = 0;
    EXPECT_EQ(read_error.console.read_name_field(10, field), F6500_read_error);
}

// Null values leave a size as it was: an empty place between commas, a repeat without a value such
// as 2*, and the places after a slash. Values may be spread over several lines, surplus repeats
// are ignored, and the rest of the line after the last size is dropped, like the 7 of "3 5 7".
TEST(ListDirected, AnswersGiveTheseSizes) {
    struct Case {
        const char* typed;
        std::int32_t height;
        std::int32_t width;
        const char* left_unread;  // the next line that a later read sees
    };
    // Differs from every expected size, so a size left alone can be told from one that was set.
    constexpr std::int32_t unchanged = -77;
    // A number may carry a radix: 2#101 is 5 and 36#z is 35. With the radix left out or 0 it is
    // hexadecimal, so #1f is 31 and 0#A is 10. 16#FFFFFFFF fills all 32 bits and comes out as -1.
    // A sign alone is 0.
    constexpr Case cases[] = {
        {"3 5\n", 3, 5, ""},
        {"3,5\n", 3, 5, ""},
        {"3 , 5\n", 3, 5, ""},
        {"3,\n5\n", 3, 5, ""},
        {"\n3 5\n", 3, 5, ""},
        {"16#3 5\n", 3, 5, ""},
        {"+3 5\n", 3, 5, ""},
        {"2*3\n", 3, 3, ""},
        {"3 5 7\nnext\n", 3, 5, "next"},
        {"3/\n", 3, unchanged, ""},
        {"/\n", unchanged, unchanged, ""},
        {",5\n", unchanged, 5, ""},
        {"3,,5\nnext\n", 3, unchanged, "next"},
        {"3\t5\n", 3, 5, ""},
        {"3\n5\nnext\n", 3, 5, "next"},
        {"2*\n", unchanged, unchanged, ""},
        {"1*2*4\n", 4, 4, ""},
        {"5*1\n", 1, 1, ""},
        {"- 5\n", 0, 5, ""},
        {"2#101 36#z\n", 5, 35, ""},
        {"#1f 0#A\n", 31, 10, ""},
        {"16#FFFFFFFF -16#1\n", -1, -1, ""},
        {"-2147483647 2147483647\n", -2147483647, 2147483647, ""},
        {"2*,3\nnext\n", unchanged, unchanged, "next"},
        {"1*3 5\n", 3, 5, ""},
        {"#3 +\n", 3, 0, ""},
        {"36#Z,-\n", 35, 0, ""},
        {"3,5/\n", 3, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The added line shows how far the read went. "sentinel" is exactly the 8 characters asked
        // for below, so it comes back without padding.
        Fixture f(std::string(c.typed) + "sentinel\n");
        std::int32_t sizes[2] = {unchanged, unchanged};
        ASSERT_EQ(f.console.read_integers(sizes), 0);
        EXPECT_EQ(sizes[0], c.height);
        EXPECT_EQ(sizes[1], c.width);
        NameField next;
        ASSERT_EQ(f.console.read_name_field(8, next), 0);
        EXPECT_EQ(next.text, *c.left_unread
                                 ? std::string(c.left_unread) +
                                       std::string(8 - std::string(c.left_unread).size(), ' ')
                                 : "sentinel");
    }
}

TEST(ListDirected, AnswersThatFail) {
    struct Case {
        const char* typed;
        FailureNumber failure;
    };
    constexpr Case cases[] = {
        {"3.0\n", F6101_invalid_integer},
        {"x\n", F6101_invalid_integer},
        {"3-4\n", F6101_invalid_integer},
        {"3 x\n", F6101_invalid_integer},
        {"2#2 1\n", F6101_invalid_integer},
        {"'3'\n", F6504_quoted_integer},
        {"(3,5)\n", F6504_quoted_integer},
        {"2*'3'\n", F6504_quoted_integer},
        {"0*3\n", F6502_repeat_below_one},
        {"-2*3\n", F6502_repeat_below_one},
        {"*3\n", F6502_repeat_below_one},
        {"2*3*4\n", F6503_second_repeat},
        {"2147483648\n", F6100_integer_overflow},
        {"-2147483648\n", F6100_integer_overflow},
        {"99999999999999999999999\n", F6100_integer_overflow},
        {"16#100000000\n", F6100_integer_overflow},
        {"1#3\n", F6303_bad_radix},
        {"37#3\n", F6303_bad_radix},
        {"0#3 37#1\n", F6303_bad_radix},
        {"16#3#\n", F6302_second_radix_mark},
        {"3\n", F6501_end_of_file},
        {"", F6501_end_of_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fixture f(c.typed);
        std::int32_t sizes[2] = {0, 0};
        EXPECT_EQ(f.console.read_integers(sizes), c.failure);
    }
}

// A name that is not blank is only trimmed and uses up no argument; blank fields then take the
// arguments in order, trimmed too.
TEST(ResolveFileName, TrimsTheFieldAndTakesArgumentsForBlankNames) {
    Fixture f("", false, false, {"a.grd", "  b.grd "});
    ResolvedName name;
    ASSERT_EQ(f.console.resolve_file_name({"  in.grd  " + std::string(40, ' '), false}, 10, name),
              0);
    EXPECT_EQ(name.name, "in.grd");
    ASSERT_EQ(f.console.resolve_file_name({std::string(50, ' '), false}, 10, name), 0);
    EXPECT_EQ(name.name, "a.grd");
    ASSERT_EQ(f.console.resolve_file_name({std::string(50, ' '), false}, 11, name), 0);
    EXPECT_EQ(name.name, "b.grd");
    EXPECT_EQ(f.out.bytes, "");  // nothing is written for a name from the command line
}

TEST(ResolveFileName, AsksForABlankNameWhenNoArgumentIsLeft) {
    // Two channels: the prompt's line is ended before the request.
    Fixture f("\n   \n  typed.grd \n");
    // The first input line is the blank answer to the prompt. The second, three blanks, makes the
    // request come again, and the third is trimmed to the name. Only the first request has a line
    // end written before it.
    NameField field;
    ResolvedName name;
    ASSERT_EQ(f.console.write_record(prompt), 0);
    ASSERT_EQ(f.console.read_name_field(50, field), 0);
    ASSERT_EQ(f.console.resolve_file_name(field, 10, name), 0);
    EXPECT_EQ(name.name, "typed.grd");
    const std::string request = "File name missing or blank - please enter file name\r\nUNIT 10? ";
    EXPECT_EQ(f.out.bytes, "enter ifile: \r\n" + request + request);

    // One shared channel: the typed line end ended the line; nothing before.
    Fixture shared("\nout.grd\n", true, true);
    ASSERT_EQ(shared.console.write_record({" enter ofile: ", true}), 0);
    ASSERT_EQ(shared.console.read_name_field(50, field), 0);
    ASSERT_EQ(shared.console.resolve_file_name(field, 11, name), 0);
    EXPECT_EQ(name.name, "out.grd");
    EXPECT_EQ(shared.out.bytes,
              "enter ofile: File name missing or blank - please enter file name\r\nUNIT 11? ");

    // End of input while the line is awaited.
    Fixture ended("\n");
    // This read uses up the only line, so the request that follows finds the end of input.
    ASSERT_EQ(ended.console.read_name_field(50, field), 0);
    EXPECT_EQ(ended.console.resolve_file_name(field, 10, name), F6501_end_of_file);
}

// A blank argument is used up like any other: it leads to the request, and the next blank name
// gets b.grd.
TEST(ResolveFileName, BlankArgumentAsksAtOnceAndTheNextBlankTakesTheNextArgument) {
    Fixture f("asked.grd\n", false, false, {"   ", "b.grd"});
    ResolvedName name;
    ASSERT_EQ(f.console.write_record(prompt), 0);
    ASSERT_EQ(f.console.resolve_file_name({std::string(50, ' '), false}, 10, name), 0);
    EXPECT_EQ(name.name, "asked.grd");
    // No line end before the request: the blank argument goes to it at once.
    EXPECT_EQ(f.out.bytes,
              "enter ifile: File name missing or blank - please enter file name\r\nUNIT 10? ");
    ASSERT_EQ(f.console.resolve_file_name({std::string(50, ' '), false}, 11, name), 0);
    EXPECT_EQ(name.name, "b.grd");
}

TEST(ResolveFileName, LongNamesAreTakenWholeNeverCut) {
    // A name beyond the old 50/80-character fields stays whole; one that the
    // field had to cut is marked so that it does not open.
    const std::string long_name = std::string(300, 'd') + ".grd";
    // Both lines are longer than 130 characters, which works because the fixture's input is not a
    // device by default.
    Fixture f(long_name + "\n" + std::string(PATH_MAX + 10, 'x') + "\n");
    NameField field;
    ResolvedName name;
    ASSERT_EQ(f.console.read_name_field(PATH_MAX, field), 0);
    ASSERT_EQ(f.console.resolve_file_name(field, 10, name), 0);
    EXPECT_EQ(name.name, long_name);
    EXPECT_FALSE(name.too_long);
    ASSERT_EQ(f.console.read_name_field(PATH_MAX, field), 0);
    // Only the field is passed on, so the cut made by the read has to travel in field.cut to come
    // out as too_long.
    ASSERT_EQ(f.console.resolve_file_name(field, 10, name), 0);
    EXPECT_TRUE(name.too_long);
}

}  // namespace
