// The keys as read_key returns them: the bytes that terminals send, turned
// into PC codes (a character key as its code, every other key as 0 and its
// scan code), the lone Esc, and the end of input.
#include "keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_decoder.h"

namespace {

// Input bytes with pauses: a pause is a wait with a timeout that runs out
// (a blocking read waits through it for the next byte).
constexpr int pause = -1;

struct FakeInput {
    explicit FakeInput(std::vector<int> input) : items(std::move(input)) {}
    std::vector<int> items;
    std::size_t position = 0;
    std::vector<int> timeouts;  // of every read, in order

    int read(int timeout_ms) {
        timeouts.push_back(timeout_ms);
        while (position < items.size() && items[position] == pause) {
            ++position;
            if (timeout_ms >= 0) return no_byte_yet;
        }
        if (position == items.size()) return input_ended;
        return items[position++];
    }
};

std::vector<int> bytes(std::string_view text) {
    std::vector<int> items;
    for (const char c : text) items.push_back(static_cast<unsigned char>(c));
    return items;
}

std::vector<int> codes_of(std::vector<int> input, int esc_pause_ms, std::size_t count) {
    FakeInput fake(std::move(input));
    KeyReader reader([&fake](int timeout) { return fake.read(timeout); }, esc_pause_ms);
    std::vector<int> codes;
    for (std::size_t i = 0; i < count; ++i) codes.push_back(reader.next());
    return codes;
}

struct KeyCase {
    const char* name;
    std::vector<int> input;
    std::vector<int> codes;  // then Esc for ever, the input having ended
};

// A terminal: 100 ms for the rest of a sequence.
TEST(KeyReader, TerminalSequencesBecomePcCodes) {
    // clang-format off
    const std::vector<KeyCase> cases = {
        {"a character", bytes("a"), {'a'}},
        {"Enter as CR", bytes("\r"), {0x0D}},
        {"Enter as LF", bytes("\n"), {0x0D}},
        {"Backspace as DEL", bytes("\x7f"), {0x08}},
        {"Backspace as BS", bytes("\b"), {0x08}},
        {"Ctrl-@ is a key without a character", {0}, {0, 0x03}},
        {"Up, Down, Right, Left (xterm)", bytes("\x1b[A\x1b[B\x1b[C\x1b[D"),
         {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"Up, Down, Left, Right in application mode", bytes("\x1bOA\x1bOB\x1bOD\x1bOC"),
         {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
        {"Up with Ctrl (xterm modifiers)", bytes("\x1b[1;5A"), {0, 0x48}},
        {"Up with Shift (rxvt)", bytes("\x1b[a"), {0, 0x48}},
        {"Home: xterm, VT220 and Linux console, rxvt, application mode",
         bytes("\x1b[H\x1b[1~\x1b[7~\x1bOH"), {0, 0x47, 0, 0x47, 0, 0x47, 0, 0x47}},
        {"End: the same four", bytes("\x1b[F\x1b[4~\x1b[8~\x1bOF"),
         {0, 0x4F, 0, 0x4F, 0, 0x4F, 0, 0x4F}},
        {"Ins, Del, PgUp, PgDn", bytes("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"),
         {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
        {"PgDn with Shift and Ctrl (rxvt)", bytes("\x1b[6$\x1b[6^"), {0, 0x51, 0, 0x51}},
        {"Del with Ctrl (xterm)", bytes("\x1b[3;5~"), {0, 0x53}},
        {"F1..F4 (xterm, VT100)", bytes("\x1bOP\x1bOQ\x1bOR\x1bOS"),
         {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"F1..F5 (rxvt, VT220)", bytes("\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"),
         {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
        {"F1..F5 (Linux console)", bytes("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"),
         {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
        {"F6..F12", bytes("\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"),
         {0, 0x40, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"F1 with Shift (xterm)", bytes("\x1b[1;2P"), {0, 0x3B}},
        {"F3 and F10 with Shift (rxvt)", bytes("\x1b[25~\x1b[34~"), {0, 0x3D, 0, 0x44}},
        {"Shift-Tab", bytes("\x1b[Z"), {0, 0x0F}},
        {"keypad 5", bytes("\x1b[E\x1b[G"), {0, 0x4C, 0, 0x4C}},
        {"keypad Enter and digits in application mode", bytes("\x1bOM\x1bOq\x1bOk"),
         {0x0D, '1', '+'}},
        {"a sequence that is no PC key is dropped", bytes("\x1b[99~\x1b[200~z"), {'z'}},
        {"a lone Esc after the pause", {0x1B, pause, 'x'}, {0x1B, 'x'}},
        {"Esc, pause, then [ and A are characters", {0x1B, pause, '[', 'A'},
         {0x1B, '[', 'A'}},
        {"a sequence cut by the pause is Esc and characters", {0x1B, '[', pause, '5', '~'},
         {0x1B, '[', '5', '~'}},
        {"Esc before a sequence", bytes("\x1b\x1b[A"), {0x1B, 0, 0x48}},
        {"Esc at the end of input", bytes("\x1b"), {0x1B}},
        {"a sequence cut by the end of input", bytes("\x1b[1"), {0x1B, '[', '1'}},
        {"nothing at all", {}, {}},
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> expected = c.codes;
        expected.insert(expected.end(), {0x1B, 0x1B, 0x1B});
        EXPECT_EQ(codes_of(c.input, 100, expected.size()), expected);
    }
}

// Alt with a letter or digit is Esc and the key in one burst; on the PC it
// is 0 and the key's scan code. A key that is a UTF-8 character is its code
// page 437 byte, or nothing when the code page lacks the character.
TEST(KeyReader, AltKeysAndUtf8CharactersAreWholeKeys) {
    // clang-format off
    const std::vector<KeyCase> cases = {
        {"Alt+Q and Alt+P: the top letter row", bytes("\x1bq\x1bp"), {0, 0x10, 0, 0x19}},
        {"Alt+A and Alt+L: the middle row", bytes("\x1b" "a\x1bl"), {0, 0x1E, 0, 0x26}},
        {"Alt+Z, Alt+B and Alt+M: the bottom row", bytes("\x1bz\x1b" "b\x1bm"),
         {0, 0x2C, 0, 0x30, 0, 0x32}},
        {"Alt+1, Alt+9 and Alt+0", bytes("\x1b" "1\x1b" "9\x1b" "0"),
         {0, 0x78, 0, 0x80, 0, 0x81}},
        {"Alt with Shift is the same key", bytes("\x1b" "B"), {0, 0x30}},
        {"Alt+O, the start of a sequence, then nothing", {0x1B, 'O', pause, 'x'},
         {0, 0x18, 'x'}},
        {"Esc, a pause, then a letter", {0x1B, pause, 'b'}, {0x1B, 'b'}},
        {"Esc before punctuation", bytes("\x1b,"), {0x1B, ','}},
        {"Esc before Alt+B", bytes("\x1b\x1b" "b"), {0x1B, 0, 0x30}},
        {"e acute, u umlaut and the Greek pi", bytes("\u00e9\u00fc\u03c0"), {0x82, 0x81, 0xE3}},
        {"the frame's corner and the smiling face", bytes("\u2554\u263a"), {0xC9, 0x01}},
        {"a character that code page 437 lacks is dropped whole", bytes("\u20ac" "x"), {'x'}},
        {"so is one of four bytes", bytes("\U0001F600" "x"), {'x'}},
        {"bytes that are no UTF-8 are dropped", bytes("\xa9\xff\xc0\xafx"), {'x'}},
        {"a longer form of e acute is no UTF-8", bytes("\xe0\x83\xa9x"), {'x'}},
        {"a character cut by another byte", bytes("\xc3x"), {'x'}},
        {"a character cut by the pause", {0xC3, pause, 'x'}, {'x'}},
        {"a character cut by the end of input", bytes("\xe2\x95"), {}},
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> expected = c.codes;
        expected.insert(expected.end(), {0x1B, 0x1B, 0x1B});
        EXPECT_EQ(codes_of(c.input, 100, expected.size()), expected);
    }
}

// The whole character is read for one key: nothing of it is left for
// whoever reads the input after the program.
TEST(KeyReader, AKeyTakesItsWholeCharacterFromTheInput) {
    FakeInput fake(bytes("\u00e9x"));
    KeyReader reader([&fake](int timeout) { return fake.read(timeout); }, 100);
    EXPECT_EQ(reader.next(), 0x82);
    EXPECT_EQ(fake.position, 2u);
}

// A pipe or file: no pause; ESC followed by '[' or 'O' starts a sequence,
// ESC followed by a letter or digit is Alt with it, and a character's bytes
// make one key however far apart they come.
TEST(KeyReader, PipedInputHasNoPause) {
    EXPECT_EQ(codes_of({0x1B, pause, '[', 'B'}, -1, 3), (std::vector<int>{0, 0x50, 0x1B}));
    EXPECT_EQ(codes_of(bytes("\x1bOB\x1bq"), -1, 5), (std::vector<int>{0, 0x50, 0, 0x10, 0x1B}));
    EXPECT_EQ(codes_of({0x1B, pause, 'q'}, -1, 3), (std::vector<int>{0, 0x10, 0x1B}));
    EXPECT_EQ(codes_of({0xC3, pause, 0xA9}, -1, 2), (std::vector<int>{0x82, 0x1B}));
}

TEST(KeyReader, WaitsForeverForAKeyAndPausesOnlyInsideASequence) {
    FakeInput fake(bytes("a\x1b[A"));
    KeyReader reader([&fake](int timeout) { return fake.read(timeout); }, 100);
    EXPECT_EQ(reader.next(), 'a');
    EXPECT_EQ(reader.next(), 0);
    EXPECT_EQ(fake.timeouts, (std::vector<int>{-1, -1, 100, 100}));
    // The scan code comes at once, without another read.
    EXPECT_TRUE(reader.has_waiting_code());
    EXPECT_EQ(reader.next(), 0x48);
    EXPECT_EQ(fake.timeouts.size(), 4u);
}

TEST(ScriptKeys, GivesItsCodesThenEscForEver) {
    const char keys[] = {0x00, 0x51, 'a', 0x0D};
    script_keys(std::string_view(keys, sizeof keys));
    EXPECT_EQ(read_key(), 0);     // PgDn ends a wait for any key ...
    EXPECT_EQ(read_key(), 0x51);  // ... and its scan code is the next read
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 0x0D);
    EXPECT_EQ(read_key(), 0x1B);
    EXPECT_EQ(read_key(), 0x1B);
    script_keys("\xff");
    EXPECT_EQ(read_key(), 0xFF);
    EXPECT_EQ(read_key(), 0x1B);
}

}  // namespace
